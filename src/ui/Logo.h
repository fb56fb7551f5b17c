#pragma once

#include <juce_graphics/juce_graphics.h>

namespace brevane
{

/** The maker's logo, 591 x 124 with alpha, decoded once through the image cache. */
juce::Image logoImage();

} // namespace brevane

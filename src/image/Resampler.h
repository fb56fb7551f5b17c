#pragma once

#include <juce_graphics/juce_graphics.h>

namespace brevane
{

/** Returns @p source resampled to @p newWidth x @p newHeight in its own pixel format, pixel
    centres mapped onto pixel centres; @p source itself when the size is unchanged. */
juce::Image resampled (const juce::Image& source, int newWidth, int newHeight);

} // namespace brevane

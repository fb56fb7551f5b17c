#pragma once

#include <juce_graphics/juce_graphics.h>

namespace brevane
{

/** Decodes an uncompressed Windows bitmap (40-byte information header; 1, 4, 8, 24 or 32 bits
    per pixel) into an opaque RGB picture. Returns an empty picture for anything else. */
juce::Image loadBmpImage (const juce::File& file);

} // namespace brevane

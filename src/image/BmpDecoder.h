#pragma once

#include <juce_graphics/juce_graphics.h>

#include <cstdint>

namespace brevane
{

/** The largest picture, in pixels, that the decoder creates: 2^28 pixels keep the picture
    below 1 GiB and every size the framework computes from it inside a signed 32-bit int. */
inline constexpr std::int64_t maxBmpPixels = std::int64_t{1} << 28;

/** Decodes an uncompressed Windows bitmap (40-byte information header; 1, 4, 8, 24 or 32 bits
    per pixel) into an opaque RGB picture. Returns an empty picture for anything else. */
juce::Image loadBmpImage (const juce::File& file);

/** Decodes a bitmap read from the current position of @p stream, as loadBmpImage does.

    The palette and the rows are taken right after the 54-byte header, whatever its pixel-data
    offset says. Pixels whose data the stream does not hold (a file cut short) are black, and so
    are palette indexes past the end of the palette.

    @returns the picture (juce::Image::RGB, width x |height|, opaque), or an empty picture when
             the header is refused, the picture would have more than @p maxPixels pixels, or
             memory runs out. Nothing is allocated before the whole header has been checked. */
juce::Image decodeBmp (juce::InputStream& stream, std::int64_t maxPixels = maxBmpPixels);

} // namespace brevane

#pragma once

#include "image/acceptance/PictureFailure.h"

#include <juce_graphics/juce_graphics.h>

#include <cstdint>
#include <functional>

namespace brevane
{

/** Chooses, from the full size of a picture whose header has been accepted, the size to which
    the decoder reduces it while decoding; 0 x 0 for the whole picture. */
using ReducedSizeChoice = std::function<juce::Point<int> (int width, int height)>;

/** Decodes an uncompressed Windows bitmap (40-byte information header; 1, 4, 8, 24 or 32 bits
    per pixel) into an opaque RGB picture, reduced as @p reduce chooses (decodeBmp). Returns an
    empty picture for anything else. */
juce::Image loadBmpImage (const juce::File& file, const ReducedSizeChoice& reduce = nullptr,
                          PictureFailure* failure = nullptr,
                          std::int64_t maxPixels = maxPicturePixels);

/** Decodes a bitmap read from the current position of @p stream, as loadBmpImage does.

    The palette and the rows are taken right after the 54-byte header, whatever its pixel-data
    offset says. Pixels whose data the stream does not hold (a file cut short) are black, and so
    are palette indexes past the end of the palette.

    When @p reduce chooses a size smaller than the picture (and no larger on either side), each
    row goes into an area-averaging pass as it is read, so the whole picture is never held: the
    result is that size, exactly what areaAveraged() makes of the whole picture, and carries the
    full size (setFullSize).

    @returns the picture (juce::Image::RGB, width x |height| or the reduced size, opaque), or an
             empty picture when the header is refused, the picture would have more than
             @p maxPixels pixels, or memory runs out. Nothing is allocated before the whole
             header has been checked. Why it is empty goes to @p failure when that is given. */
juce::Image decodeBmp (juce::InputStream& stream, std::int64_t maxPixels = maxPicturePixels,
                       const ReducedSizeChoice& reduce = nullptr,
                       PictureFailure* failure = nullptr);

} // namespace brevane

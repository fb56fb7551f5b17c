#pragma once

#include "image/acceptance/PictureFailure.h"

#include <juce_graphics/juce_graphics.h>

#include <cstddef>
#include <cstdint>

namespace brevane
{

/** Decodes the PNG stream read from @p stream (a part at a time, from its position on) into the
   picture the framework's PNG decoder makes of it (RGB when the file has no transparency,
   premultiplied ARGB when it has; 16-bit channels cut to 8, palettes and grey expanded), but ends
   cleanly on a corrupt or truncated stream: the framework's own decoder jumps into a finished stack
   frame there and crashes the process.

    With a @p reducedSize (0 x 0 for none) smaller than the picture, the stream is area-averaged
    as it is decoded (the rows in order, or the pixels of each interlacing pass at their places as
    the pass brings them), so the whole picture is never held: the result is exactly what
    areaAveraged() makes of the whole picture and carries its full size (setFullSize). Returns
    an empty picture on any failure, and says why in @p failure when that is given. */
juce::Image decodePng (juce::InputStream& stream, juce::Point<int> reducedSize,
                       PictureFailure* failure = nullptr);

/** decodePng() of the stream held in @p data. */
juce::Image decodePng (const std::uint8_t* data, std::size_t size, juce::Point<int> reducedSize,
                       PictureFailure* failure = nullptr);

} // namespace brevane

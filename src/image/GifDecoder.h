#pragma once

#include "image/PictureFailure.h"

#include <juce_graphics/juce_graphics.h>

#include <cstddef>
#include <cstdint>

namespace brevane
{

/** Decodes the first image of the GIF stream in @p data and places it on the stream's logical
    screen, which is the size of the result: the image at its offset, cut to the screen, with
    interlaced rows put in their places and the local colour table taking precedence over the
    global one. Where the first image leaves the screen uncovered, and where its pixels have the
    transparent index of its graphic control extension, the picture is transparent; a stream
    without any image is one transparent screen. The picture is premultiplied ARGB when it has
    transparency and opaque RGB when the image covers the whole screen without it, as the
    framework's decoder made it.

    With a @p reducedSize (0 x 0 for none) smaller than the screen, the rows are area-averaged
    as they are decoded, in whatever order an interlaced image delivers them, so the whole
    picture is never held; the result is exactly what areaAveraged() makes of the whole picture
    and carries the full size (setFullSize).

    Returns an empty picture when the stream is refused or its decoding fails anywhere: no
    screen, a screen or an image above maxPicturePixels, no colour table for the image, a pixel on
    the screen whose index lies outside its colour table (unless it is the transparent index),
    corrupt or truncated image data; why goes to @p failure when that is given. */
juce::Image decodeGif (const std::uint8_t* data, std::size_t size, juce::Point<int> reducedSize,
                       PictureFailure* failure = nullptr);

} // namespace brevane

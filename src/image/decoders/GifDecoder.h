#pragma once

#include "image/acceptance/PictureFailure.h"
#include "image/acceptance/PictureHeader.h"

#include <juce_graphics/juce_graphics.h>

#include <cstddef>
#include <cstdint>

namespace brevane
{

/** Decodes the first frame of the GIF stream read from @p stream (from its position on, which
    may be read again from any place; a little of it at a time): what a viewer shows before its
   first pause. That is every image from the first up to and including the first one whose graphic
    control extension gives a delay above zero (or the last image), each placed on the logical
    screen at its offset, cut to the screen, with interlaced rows put in their places, the local
    colour table taking precedence over the global one, its transparent pixels leaving what lies
    below, and the disposal of each image but the last applied before the next: an area restored
    to the background becomes transparent, one restored to the previous state is as if the image
    had not been there. The screen is transparent where no image covers it; a stream without any
    image is one transparent screen. The picture is premultiplied ARGB when it may have
    transparency and opaque RGB when its first image covers the whole screen without it (and no
    disposal uncovers it), as the framework's decoder made them. A stream whose first image has
    no other after it without a pause gives exactly that image.

    With a @p reducedSize (0 x 0 for none) smaller than the screen, the rows are area-averaged
    as they are made (in whatever order an interlaced image delivers them, or band after band of
    composed rows), so the whole picture is never held; the result is exactly what
    areaAveraged() makes of the whole picture and carries the full size (setFullSize).

    Returns an empty picture when the stream is refused or its decoding fails anywhere: no
    screen, a screen or an image above @p maxPixels, no colour table for an image that is drawn,
    a pixel on the screen whose index lies outside its colour table (unless it is the
    transparent index), corrupt or truncated image data, more than 65,536 images to compose, or
    images that would decode more than twice @p maxPixels pixels to compose; why goes to
    @p failure when that is given. Whatever
    follows an image that could be read in whole and cannot be read itself ends the frame. */
juce::Image decodeGif (juce::InputStream& stream, juce::Point<int> reducedSize,
                       PictureFailure* failure = nullptr,
                       std::int64_t maxPixels = maxPicturePixels);

/** decodeGif() of the stream held in @p data. */
juce::Image decodeGif (const std::uint8_t* data, std::size_t size, juce::Point<int> reducedSize,
                       PictureFailure* failure = nullptr,
                       std::int64_t maxPixels = maxPicturePixels);

} // namespace brevane

#pragma once

#include <juce_graphics/juce_graphics.h>

#include <cstddef>
#include <cstdint>

namespace brevane
{

/** Decodes the JPEG stream read from @p stream (a part at a time, from its position on) with
    the library's errors caught: at reduced scale when a fit into @p fitWidth x @p fitHeight
    allows it (0 x 0: the whole picture; see jpegScaleEighthsFor), carrying the full size
    (setFullSize). A print picture's inks (CMYK or YCCK, Adobe's inverted ones too) are mixed
    into RGB. Data that ends before the last pixel leaves the rest as the library fills it in,
    and the picture says so (markEndedEarly). Returns an empty picture for a stream it cannot
    decode. */
juce::Image decodeJpeg (juce::InputStream& stream, int fitWidth, int fitHeight, float scaleStep);

} // namespace brevane

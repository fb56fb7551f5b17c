#pragma once

#include <juce_graphics/juce_graphics.h>

#include <cstddef>
#include <cstdint>

namespace brevane
{

/** The numerator of the smallest scale M/8 (M from 1 to 8) at which a @p width x @p height
    JPEG still decodes to at least twice the size it is fitted to in @p fitWidth x
    @p fitHeight, so that the shrink steps after it still have detail to average. 8 means the
    whole picture is needed. */
int jpegScaleEighthsFor (int width, int height, int fitWidth, int fitHeight, float scaleStep);

/** Decodes the JPEG stream read from @p stream (a part at a time, from its position on) with
    the library's errors caught: at reduced scale when a fit into @p fitWidth x @p fitHeight
    allows it (0 x 0: the whole picture), carrying the full size. Returns an empty picture for a
    stream it cannot decode, and for four-component (CMYK) streams, which it leaves to the
    framework once isDecodableJpeg has vouched for them. */
juce::Image decodeJpeg (juce::InputStream& stream, int fitWidth, int fitHeight, float scaleStep);

/** Whether the whole JPEG stream read from @p stream decodes without an error. The framework's
    own JPEG reader goes on after the library reports a fatal error and then reads freed or
    missing tables, so no stream reaches it before this has passed. */
bool isDecodableJpeg (juce::InputStream& stream);

} // namespace brevane

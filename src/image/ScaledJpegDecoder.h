#pragma once

#include <juce_graphics/juce_graphics.h>

#include <cstddef>
#include <cstdint>

namespace brevane
{

/** Decodes the JPEG stream in @p data, every error caught, into an RGB picture: at reduced
    scale when a fit into @p fitWidth x @p fitHeight allows it (0 x 0: the whole picture; see
    jpegScaleEighthsFor), carrying the full size (setFullSize). Returns an empty picture for a
    stream it cannot decode whole. */
juce::Image decodeJpeg (const std::uint8_t* data, std::size_t size, int fitWidth, int fitHeight,
                        float scaleStep);

} // namespace brevane

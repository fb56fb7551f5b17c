#pragma once

#include "image/decoders/GifImageReader.h"

namespace brevane
{

/** openGifImageReader() on our own reading of the GIF blocks and their LZW data, without a GIF
    library: the reader of the systems that have none. */
std::unique_ptr<GifImageReader> openLzwGifImageReader (juce::InputStream& stream,
                                                       std::int64_t maxDecodedPixels,
                                                       PictureFailure& failure);

} // namespace brevane

// Windows has no GIF library of ours, and the imaging component's GIF decoder holds every frame
// of a file whole from the moment it opens it: the GIF codec is our own reader.

#include "image/LzwGifImageReader.h"

namespace brevane
{

std::unique_ptr<GifImageReader> openGifImageReader (juce::InputStream& stream,
                                                    std::int64_t maxDecodedPixels,
                                                    PictureFailure& failure)
{
    return openLzwGifImageReader (stream, maxDecodedPixels, failure);
}

} // namespace brevane

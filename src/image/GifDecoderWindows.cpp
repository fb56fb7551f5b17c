/*
 * Refuses every GIF as an unknown kind, its bytes unread.
 */
#include "image/GifDecoder.h"

namespace brevane
{

juce::Image decodeGif (const std::uint8_t*, std::size_t, juce::Point<int>, PictureFailure* failure)
{
    if (failure != nullptr)
        *failure = PictureFailure::unknownKind;
    // The empty picture signals refusal even when failure is null.
    return {};
}

} // namespace brevane

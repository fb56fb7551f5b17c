/*
 * Turns a picture into the device's JPEG bytes and keeps them in the fixed payload for the command
 * thread to send. encodePicture renders, encodeRenderedPicture encodes, and both end in
 * storePicture, which writes payload and length together. endStream stands apart: it settles which
 * result state follows the data stream.
 */
#include "protocol/Command.h"

#include "image/encoder/PictureEncoder.h"

#include <algorithm>
#include <cstring>

namespace brevane
{

bool Command::storePicture (const std::uint8_t* bytes, std::size_t size) noexcept
{
    if (size > payload.size() || (bytes == nullptr && size > 0))
        return false;
    payload.fill (0);
    if (size > 0)
        std::memcpy (payload.data(), bytes, size);
    length = static_cast<std::int32_t> (size);
    return true;
}

bool Command::encodePicture (const juce::Image& source, int width, int height, float rotation,
                             bool mirrored, const juce::String& extension, std::size_t capacity)
{
    if (!source.isValid())
        return false;
    return encodeRenderedPicture (renderPicture (source, width, height, juce::Image::RGB, extension,
                                                 rotation, mirrored, scaleStep),
                                  capacity);
}

bool Command::encodeRenderedPicture (const juce::Image& picture, std::size_t capacity)
{
    if (!picture.isValid())
        return false;
    const auto bytes =
        encodeDeviceJpeg (picture, std::min (capacity, static_cast<std::size_t> (payloadCapacity)));
    if (bytes.isEmpty())
        return false;
    return storePicture (static_cast<const std::uint8_t*> (bytes.getData()), bytes.getSize());
}

std::int32_t Command::endStream (std::int32_t from) noexcept
{
    // The flag is read before the exchange, so one set in between is missed here; handleAnswer
    // covers that by calling again from awaitTransferResult1.
    const auto ended = transferFlag.load() ? awaitTransferResult2 : awaitTransferResult1;
    auto current = from;
    if (state.compare_exchange_strong (current, ended))
        return ended;
    // The failed exchange has put the state it found into current.
    return current;
}

} // namespace brevane

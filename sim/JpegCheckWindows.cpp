// The check on Windows, with the imaging component that also decodes the picture afterwards.
#include "JpegCheck.h"

#include "image/Wic.h"

#include <algorithm>
#include <vector>

namespace brevane::sim
{

// Declared before the factory and everything made from it, com is destroyed last, so COM stays
// initialised until their interface pointers have been released.
std::string checkJpegDecodes (const std::uint8_t* data, std::size_t size)
{
    const std::string doesNotDecode = "the JPEG does not decode";
    const wic::ScopedCom com;
    auto factory = wic::makeFactory();
    if (!factory)
        return doesNotDecode + " (the system has no imaging component)";

    // The component takes any picture by its content; the controller only a JPEG.
    auto decoder = wic::decoderFor (*factory.get(), data, size);
    GUID container{};
    if (!decoder || FAILED (decoder->GetContainerFormat (&container)) ||
        !IsEqualGUID (container, GUID_ContainerFormatJpeg))
        return doesNotDecode + " (no JPEG decoder takes it)";
    auto frame = wic::firstFrame (*decoder.get());
    UINT width = 0, height = 0;
    if (!frame || FAILED (frame->GetSize (&width, &height)) || width == 0 || height == 0)
        return doesNotDecode + " (no picture in it)";
    // Tested before the reader and the band exist. It also bounds the sizes below: at 4096 pixels
    // the stride is 12288 bytes and the band 196608, so the casts to int lose nothing.
    if (width > maxJpegSide || height > maxJpegSide)
        return "the JPEG is larger than " + std::to_string (maxJpegSide) + " x " +
               std::to_string (maxJpegSide);

    wic::RowReader reader (*factory.get(), *frame.get(), false);
    if (!reader.isReady())
        return doesNotDecode + " (its pixels cannot be converted)";
    constexpr int bandRows = 16;
    const auto stride = static_cast<int> (width) * 3;
    std::vector<std::uint8_t> band (static_cast<std::size_t> (stride) * bandRows);
    // Opening a picture does not prove its data whole, so every row is read, each band overwriting
    // the one before. The last band may be short: with 100 rows it starts at 96 and reads 4.
    for (int row = 0; row < static_cast<int> (height); row += bandRows)
        if (!reader.read (row, std::min (bandRows, static_cast<int> (height) - row), band.data(),
                          stride))
            return doesNotDecode + " (its data is damaged)";
    return {};
}

} // namespace brevane::sim

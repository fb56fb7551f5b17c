#include "image/PngDecoder.h"

#include "image/PictureSize.h"
#include "image/Resampler.h"
#include "image/Wic.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace brevane
{
namespace
{
std::uint32_t bigEndian32 (const std::uint8_t* p)
{
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
           p[3];
}

bool isChunk (const std::uint8_t* type, const char* name)
{
    return std::memcmp (type, name, 4) == 0;
}

/** What the chunks of a PNG stream say, and the first thing in them that a PNG reader refuses. */
struct PngLayout
{
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    int bitDepth = 0;
    int colourType = 0;
    bool interlaced = false;
    bool alpha = false; // a colour type with alpha, or a transparency chunk that counts
    PictureFailure failure = PictureFailure::none;
};

bool isValidHeader (int bitDepth, int colourType, int compression, int filter, int interlace)
{
    const auto depthIs = [bitDepth] (std::initializer_list<int> depths)
    { return std::find (depths.begin(), depths.end(), bitDepth) != depths.end(); };
    const bool depthFits = colourType == 0   ? depthIs ({1, 2, 4, 8, 16})
                           : colourType == 3 ? depthIs ({1, 2, 4, 8})
                           : colourType == 2 || colourType == 4 || colourType == 6
                               ? depthIs ({8, 16})
                               : false;
    return depthFits && compression == 0 && filter == 0 && (interlace == 0 || interlace == 1);
}

/** Walks the chunks from the signature to the end chunk, as the PNG reader of the Linux build
    (libpng) reads them, so that a stream is refused for the same reason on both systems: a
    stream that ends before its end chunk is truncated; a damaged critical chunk (its checksum,
    the header's fields, an unknown critical chunk, a palette picture without its palette before
    the image data) is corrupt. A damaged ancillary chunk is passed over. The image data itself is
    the decoder's to judge. */
PngLayout walkChunks (const std::uint8_t* data, std::size_t size)
{
    PngLayout layout;
    const auto fail = [&layout] (PictureFailure why)
    {
        layout.failure = why;
        return layout;
    };
    std::size_t at = 8; // the signature, checked with the header
    bool first = true;
    bool palette = false;
    bool imageData = false;
    for (;;)
    {
        if (size - at < 8)
            return fail (PictureFailure::truncated);
        const auto length = bigEndian32 (data + at);
        const auto* type = data + at + 4;
        if (length > 0x7fffffffu)
            return fail (PictureFailure::corruptData);
        if (size - at - 8 < std::size_t{length} + 4)
            return fail (PictureFailure::truncated);

        const auto* body = type + 4;
        const auto stored = bigEndian32 (body + length);
        const auto computed = static_cast<std::uint32_t> (
            crc32 (crc32 (0, type, 4), body, static_cast<uInt> (length)));
        const bool critical = (type[0] & 0x20) == 0;
        const bool intact = stored == computed;
        if (critical && !intact)
            return fail (PictureFailure::corruptData);

        if (first != isChunk (type, "IHDR"))
            return fail (PictureFailure::corruptData);
        if (first)
        {
            if (length != 13 || !isValidHeader (body[8], body[9], body[10], body[11], body[12]))
                return fail (PictureFailure::corruptData);
            layout.width = bigEndian32 (body);
            layout.height = bigEndian32 (body + 4);
            layout.bitDepth = body[8];
            layout.colourType = body[9];
            layout.interlaced = body[12] == 1;
            layout.alpha = (layout.colourType & 4) != 0;
            first = false;
        }
        else if (isChunk (type, "PLTE"))
        {
            palette = true;
        }
        else if (isChunk (type, "IDAT"))
        {
            if (layout.colourType == 3 && !palette)
                return fail (PictureFailure::corruptData);
            imageData = true;
        }
        else if (isChunk (type, "IEND"))
        {
            if (!imageData)
                layout.failure = PictureFailure::corruptData;
            return layout;
        }
        else if (isChunk (type, "tRNS") && intact && !imageData)
        {
            // Only a transparency chunk that fits the colour type counts.
            const bool fits = layout.colourType == 0   ? length == 2
                              : layout.colourType == 2 ? length == 6
                              : layout.colourType == 3 ? palette && length >= 1 && length <= 256
                                                       : false;
            layout.alpha = layout.alpha || fits;
        }
        else if (critical)
        {
            return fail (PictureFailure::corruptData);
        }
        at += 12 + std::size_t{length};
    }
}

constexpr int rowsPerBand = 64;
} // namespace

juce::Image decodePng (const std::uint8_t* data, std::size_t size, juce::Point<int> reducedSize,
                       PictureFailure* failure)
{
    const auto refuse = [failure] (PictureFailure why)
    {
        if (failure != nullptr)
            *failure = why;
        return juce::Image();
    };

    if (data == nullptr || size < 8)
        return refuse (PictureFailure::truncated);
    const auto layout = walkChunks (data, size);
    if (layout.failure != PictureFailure::none)
        return refuse (layout.failure);
    if (layout.width == 0 || layout.height == 0)
        return refuse (PictureFailure::noSize);

    const wic::ScopedCom com;
    auto factory = wic::makeFactory();
    if (!factory)
        return refuse (PictureFailure::noMemory);
    auto decoder = wic::decoderFor (*factory.get(), data, size);
    auto frame = decoder ? wic::firstFrame (*decoder.get()) : wic::ComPtr<IWICBitmapFrameDecode>();
    UINT frameWidth = 0, frameHeight = 0;
    if (!frame || FAILED (frame->GetSize (&frameWidth, &frameHeight)) ||
        frameWidth != layout.width || frameHeight != layout.height)
        return refuse (PictureFailure::corruptData);

    const int width = static_cast<int> (layout.width);
    const int height = static_cast<int> (layout.height);
    wic::RowReader rows (*factory.get(), *frame.get(), layout.alpha);
    if (!rows.isReady())
        return refuse (PictureFailure::corruptData);

    const bool reduce = reducedSize.x > 0 && reducedSize.y > 0 && reducedSize.x <= width &&
                        reducedSize.y <= height &&
                        (reducedSize.x < width || reducedSize.y < height);
    if (!reduce)
    {
        auto picture = rows.readPicture();
        return picture.isValid() ? picture : refuse (PictureFailure::corruptData);
    }

    // A band of rows at a time into the averaging, so that the reduced picture is built as the
    // rows come.
    const auto format = layout.alpha ? juce::Image::ARGB : juce::Image::RGB;
    const int channels = layout.alpha ? 4 : 3;
    juce::Image picture (format, reducedSize.x, reducedSize.y, false);
    {
        AreaAverager averager (width, height, picture);
        if (juce::Image::BitmapData (picture, juce::Image::BitmapData::readOnly).pixelStride !=
            channels)
            return refuse (PictureFailure::noMemory);
        const int stride = width * channels;
        std::vector<std::uint8_t> band (static_cast<std::size_t> (stride) * rowsPerBand);
        for (int y = 0; y < height; y += rowsPerBand)
        {
            const int count = std::min (rowsPerBand, height - y);
            if (!rows.read (y, count, band.data(), stride))
                return refuse (PictureFailure::corruptData);
            for (int row = 0; row < count; ++row)
                averager.addRow (band.data() + static_cast<std::size_t> (row) *
                                                   static_cast<std::size_t> (stride));
        }
    }
    setFullSize (picture, {width, height});
    return picture;
}

juce::Image decodePng (juce::InputStream& stream, juce::Point<int> reducedSize,
                       PictureFailure* failure)
{
    // The imaging component decodes from memory; a PNG file is at most 64 MiB.
    juce::MemoryBlock bytes;
    stream.readIntoMemoryBlock (bytes);
    return decodePng (static_cast<const std::uint8_t*> (bytes.getData()), bytes.getSize(),
                      reducedSize, failure);
}

} // namespace brevane

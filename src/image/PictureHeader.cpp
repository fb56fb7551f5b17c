#include "image/PictureHeader.h"

#include <cstring>

namespace brevane
{
namespace
{
int bigEndian16 (const std::uint8_t* p)
{
    return (p[0] << 8) | p[1];
}
int littleEndian16 (const std::uint8_t* p)
{
    return p[0] | (p[1] << 8);
}

std::int64_t bigEndian32 (const std::uint8_t* p)
{
    return (std::int64_t{p[0]} << 24) | (p[1] << 16) | (p[2] << 8) | p[3];
}

void readPngHeader (const std::uint8_t* data, std::size_t size, PictureHeader& header)
{
    // Signature (8), then the first chunk, which must be IHDR: length, type, width, height.
    static constexpr std::uint8_t signature[] = {0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a, 0x0a};
    if (size < 24)
        return;
    for (std::size_t i = 0; i < sizeof (signature); ++i)
        if (data[i] != signature[i])
            return;
    if (data[12] != 'I' || data[13] != 'H' || data[14] != 'D' || data[15] != 'R')
        return;

    const auto width = bigEndian32 (data + 16);
    const auto height = bigEndian32 (data + 20);
    if (width <= 0 || height <= 0 || width > 0x7fffffff || height > 0x7fffffff)
        return; // outside what the format allows: the decoder refuses it as well
    header.width = static_cast<int> (width);
    header.height = static_cast<int> (height);
    header.readable = true;
}

bool isStartOfFrame (int marker)
{
    // SOF0-SOF15 except DHT (C4), JPG (C8) and DAC (CC).
    return marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 && marker != 0xcc;
}

void readJpegHeader (const std::uint8_t* data, std::size_t size, PictureHeader& header)
{
    // Walks the marker segments as the decoder does: garbage before a marker is skipped, fill
    // bytes (0xFF runs) are skipped, and after each start of scan the entropy-coded data runs
    // to the next marker that is neither a stuffed zero nor a restart marker.
    std::size_t pos = 2; // after SOI
    while (pos < size)
    {
        // The entropy-coded data is most of the file: let the library's search step over it.
        const auto* next =
            static_cast<const std::uint8_t*> (std::memchr (data + pos, 0xff, size - pos));
        if (next == nullptr)
            break;
        pos = static_cast<std::size_t> (next - data);
        while (pos < size && data[pos] == 0xff)
            ++pos;
        if (pos >= size)
            break;

        const int marker = data[pos++];
        if (marker == 0x00 || (marker >= 0xd0 && marker <= 0xd7))
            continue; // stuffed byte or restart marker inside the entropy-coded data
        if (marker == 0xd9)
            break; // EOI
        if (marker == 0x01 || marker == 0xd8)
            continue; // TEM, or a stray SOI: no length

        if (pos + 2 > size)
            break;
        const auto length = static_cast<std::size_t> (bigEndian16 (data + pos));
        if (length < 2)
            break;

        if (isStartOfFrame (marker) && header.width == 0 && pos + 7 <= size)
        {
            header.height = bigEndian16 (data + pos + 3);
            header.width = bigEndian16 (data + pos + 5);
            header.readable = header.width > 0 && header.height > 0;
        }

        if (marker == 0xda)
            ++header.scans;
        pos += length;
    }
}

void skipGifSubBlocks (const std::uint8_t* data, std::size_t size, std::size_t& pos)
{
    while (pos < size)
    {
        const auto blockSize = data[pos++];
        if (blockSize == 0)
            return;
        pos += blockSize;
    }
}

void readGifHeader (const std::uint8_t* data, std::size_t size, PictureHeader& header)
{
    // The picture is the logical screen, on which the decoder places the first image.
    if (size < 13 || data[3] != '8' || (data[4] != '7' && data[4] != '9') || data[5] != 'a')
        return;

    const int screenWidth = littleEndian16 (data + 6);
    const int screenHeight = littleEndian16 (data + 8);
    if (screenWidth <= 0 || screenHeight <= 0)
        return;
    header.width = screenWidth;
    header.height = screenHeight;
    header.readable = true;
    if (std::int64_t{screenWidth} * screenHeight > maxPicturePixels)
        return;

    std::size_t pos = 13;
    if ((data[10] & 0x80) != 0)
        pos += static_cast<std::size_t> (3 * (2 << (data[10] & 7)));

    while (pos < size)
    {
        const auto introducer = data[pos++];
        if (introducer == '!')
        {
            ++pos; // label
            skipGifSubBlocks (data, size, pos);
            continue;
        }
        if (introducer != ',' || pos + 9 > size)
            return; // the trailer, or a stream the decoder refuses here
        header.firstImagePixels =
            std::int64_t{littleEndian16 (data + pos + 4)} * littleEndian16 (data + pos + 6);
        return;
    }
}
} // namespace

PictureKind sniffPictureKind (const std::uint8_t* data, std::size_t size)
{
    if (size >= 4 && data[1] == 'P' && data[2] == 'N' && data[3] == 'G')
        return PictureKind::png;
    if (size >= 24 && data[0] == 0xff && data[1] == 0xd8 && data[2] == 0xff)
        return PictureKind::jpeg;
    if (size >= 4 && data[0] == 'G' && data[1] == 'I' && data[2] == 'F')
        return PictureKind::gif;
    return PictureKind::unknown;
}

PictureHeader readPictureHeader (const std::uint8_t* data, std::size_t size)
{
    PictureHeader header;
    header.kind = sniffPictureKind (data, size);

    switch (header.kind)
    {
        case PictureKind::png:
            readPngHeader (data, size, header);
            break;
        case PictureKind::jpeg:
            readJpegHeader (data, size, header);
            break;
        case PictureKind::gif:
            readGifHeader (data, size, header);
            break;
        case PictureKind::unknown:
            break;
    }
    return header;
}

PictureFailure headerFailureOf (const PictureHeader& header, std::int64_t maxPixels)
{
    if (header.kind == PictureKind::unknown)
        return PictureFailure::unknownKind;
    if (!header.readable)
        return PictureFailure::noSize;
    if (std::int64_t{header.width} * header.height > maxPixels ||
        header.firstImagePixels > maxPixels)
        return PictureFailure::tooManyPixels;
    if (header.kind == PictureKind::jpeg && header.scans > maxJpegScans)
        return PictureFailure::tooManyScans;
    return PictureFailure::none;
}

} // namespace brevane

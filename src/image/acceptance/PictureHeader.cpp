#include "image/acceptance/PictureHeader.h"

#include <algorithm>
#include <array>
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

/** A picture file read front to back through a buffer, so that walking its structure holds a
    little of it at a time, however large it is. */
class StreamBytes
{
public:
    explicit StreamBytes (juce::InputStream& streamToUse)
        : stream (streamToUse)
    {
    }

    /** Makes @p count bytes from the current one readable through at(); false when the stream
        ends before. */
    bool have (std::size_t count)
    {
        if (end - next >= count)
            return true;
        std::memmove (buffer.data(), buffer.data() + next, end - next);
        end -= next;
        next = 0;
        while (end < count)
        {
            const auto got =
                stream.read (buffer.data() + end, static_cast<int> (buffer.size() - end));
            if (got <= 0)
                return false;
            end += static_cast<std::size_t> (got);
        }
        return true;
    }

    /** The bytes read and not yet passed, from the current one. */
    const std::uint8_t* current() const { return buffer.data() + next; }
    std::size_t available() const { return end - next; }

    /** The byte @p offset after the current one, once have() has made it readable. */
    std::uint8_t at (std::size_t offset) const { return buffer[next + offset]; }

    /** The current byte, which is then passed; -1 at the end. */
    int take()
    {
        if (!have (1))
            return -1;
        return buffer[next++];
    }

    /** Passes @p count bytes; false when the stream ends before. */
    bool skip (std::uint64_t count)
    {
        while (count > 0)
        {
            if (next == end && !have (1))
                return false;
            const auto step =
                static_cast<std::size_t> (std::min<std::uint64_t> (count, end - next));
            next += step;
            count -= step;
        }
        return true;
    }

    /** Moves to the next byte 0xFF; false when there is none. */
    bool skipToFF()
    {
        for (;;)
        {
            if (next == end && !have (1))
                return false;
            const auto* found = std::memchr (buffer.data() + next, 0xff, end - next);
            if (found != nullptr)
            {
                next = static_cast<std::size_t> (static_cast<const std::uint8_t*> (found) -
                                                 buffer.data());
                return true;
            }
            next = end;
        }
    }

private:
    juce::InputStream& stream;
    std::array<std::uint8_t, 1 << 16> buffer; // only what has been read is looked at
    std::size_t next = 0;                     // the current byte
    std::size_t end = 0;                      // past the last byte read
};

void readPngHeader (StreamBytes& bytes, PictureHeader& header)
{
    // Signature (8), then the first chunk, which must be IHDR: length, type, width, height.
    static constexpr std::uint8_t signature[] = {0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a, 0x0a};
    if (!bytes.have (24))
        return;
    for (std::size_t i = 0; i < sizeof (signature); ++i)
        if (bytes.at (i) != signature[i])
            return;
    if (bytes.at (12) != 'I' || bytes.at (13) != 'H' || bytes.at (14) != 'D' ||
        bytes.at (15) != 'R')
        return;

    const std::uint8_t size[] = {bytes.at (16), bytes.at (17), bytes.at (18), bytes.at (19),
                                 bytes.at (20), bytes.at (21), bytes.at (22), bytes.at (23)};
    const auto width = bigEndian32 (size);
    const auto height = bigEndian32 (size + 4);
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

void readJpegHeader (StreamBytes& bytes, PictureHeader& header)
{
    // Walks the marker segments as the decoder does: garbage before a marker is skipped, fill
    // bytes (0xFF runs) are skipped, and after each start of scan the entropy-coded data runs
    // to the next marker that is neither a stuffed zero nor a restart marker.
    bytes.skip (2); // SOI
    // The entropy-coded data is most of the file: let the library's search step over it.
    while (bytes.skipToFF())
    {
        int marker = bytes.take();
        while (marker == 0xff)
            marker = bytes.take();
        if (marker < 0)
            break;

        if (marker == 0x00 || (marker >= 0xd0 && marker <= 0xd7))
            continue; // stuffed byte or restart marker inside the entropy-coded data
        if (marker == 0xd9)
            break; // EOI
        if (marker == 0x01 || marker == 0xd8)
            continue; // TEM, or a stray SOI: no length

        if (!bytes.have (2))
            break;
        const std::uint8_t lengthBytes[] = {bytes.at (0), bytes.at (1)};
        const auto length = static_cast<std::size_t> (bigEndian16 (lengthBytes));
        if (length < 2)
            break;

        if (isStartOfFrame (marker) && header.width == 0 && bytes.have (7))
        {
            const std::uint8_t size[] = {bytes.at (3), bytes.at (4), bytes.at (5), bytes.at (6)};
            header.height = bigEndian16 (size);
            header.width = bigEndian16 (size + 2);
            header.readable = header.width > 0 && header.height > 0;
            header.jpegFrame = marker;
            header.jpegPrecision = bytes.at (2);
        }

        if (marker == 0xda)
            ++header.scans;
        if (!bytes.skip (length))
            break;
    }
}

bool skipGifSubBlocks (StreamBytes& bytes)
{
    for (;;)
    {
        const auto blockSize = bytes.take();
        if (blockSize <= 0)
            return blockSize == 0;
        if (!bytes.skip (static_cast<std::uint64_t> (blockSize)))
            return false;
    }
}

void readGifHeader (StreamBytes& bytes, PictureHeader& header)
{
    // The picture is the logical screen, on which the decoder places the first image.
    if (!bytes.have (13) || bytes.at (3) != '8' || (bytes.at (4) != '7' && bytes.at (4) != '9') ||
        bytes.at (5) != 'a')
        return;

    const std::uint8_t screen[] = {bytes.at (6), bytes.at (7), bytes.at (8), bytes.at (9)};
    const int screenWidth = littleEndian16 (screen);
    const int screenHeight = littleEndian16 (screen + 2);
    if (screenWidth <= 0 || screenHeight <= 0)
        return;
    header.width = screenWidth;
    header.height = screenHeight;
    header.readable = true;
    if (std::int64_t{screenWidth} * screenHeight > maxPicturePixels)
        return;

    const auto flags = bytes.at (10);
    bytes.skip (13);
    if ((flags & 0x80) != 0 && !bytes.skip (static_cast<std::uint64_t> (3 * (2 << (flags & 7)))))
        return;

    for (;;)
    {
        const auto introducer = bytes.take();
        if (introducer == '!')
        {
            bytes.take(); // label
            if (!skipGifSubBlocks (bytes))
                return;
            continue;
        }
        if (introducer != ',' || !bytes.have (9))
            return; // the trailer, or a stream the decoder refuses here
        const std::uint8_t image[] = {bytes.at (4), bytes.at (5), bytes.at (6), bytes.at (7)};
        header.firstImagePixels = std::int64_t{littleEndian16 (image)} * littleEndian16 (image + 2);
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

PictureHeader readPictureHeader (juce::InputStream& stream)
{
    StreamBytes bytes (stream);
    PictureHeader header;
    bytes.have (24); // or as many as there are
    header.kind = sniffPictureKind (bytes.current(), std::min<std::size_t> (bytes.available(), 24));

    switch (header.kind)
    {
        case PictureKind::png:
            readPngHeader (bytes, header);
            break;
        case PictureKind::jpeg:
            readJpegHeader (bytes, header);
            break;
        case PictureKind::gif:
            readGifHeader (bytes, header);
            break;
        case PictureKind::unknown:
            break;
    }
    return header;
}

PictureHeader readPictureHeader (const std::uint8_t* data, std::size_t size)
{
    juce::MemoryInputStream stream (data, size, false);
    return readPictureHeader (stream);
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
    if (header.kind == PictureKind::jpeg)
    {
        // Lossless frames (C3, C7, CB, CF) and the differential ones of hierarchical coding
        // (C5 to C7, CD to CF) are outside the library, as are samples of other than 8 bits.
        const int process = header.jpegFrame & 0x03;
        if (process == 3 || (header.jpegFrame & 0x04) != 0)
            return PictureFailure::unsupportedJpegProcess;
        if (header.jpegPrecision != 8)
            return PictureFailure::unsupportedJpegPrecision;
        if (header.scans > maxJpegScans)
            return PictureFailure::tooManyScans;
    }
    return PictureFailure::none;
}

} // namespace brevane

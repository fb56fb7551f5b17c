#include "image/decoders/BmpDecoder.h"

#include "image/geometry/PictureSize.h"
#include "image/geometry/Resampler.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>
#include <new>
#include <vector>

namespace brevane
{
namespace
{

constexpr int fileHeaderSize = 54;
constexpr std::uint32_t infoHeaderSize = 40;

// The pixel data is read in blocks of 256 KiB and converted a piece of a row at a time,
// so that neither a huge width nor a huge file needs more than this much besides the picture.
constexpr std::size_t readBufferSize = std::size_t{1} << 18;
constexpr std::size_t pieceBytes = std::size_t{1} << 14;

constexpr int outR = juce::PixelRGB::indexR;
constexpr int outG = juce::PixelRGB::indexG;
constexpr int outB = juce::PixelRGB::indexB;

std::uint16_t readU16 (const std::uint8_t* p)
{
    return static_cast<std::uint16_t> (p[0] | (p[1] << 8));
}

std::uint32_t readU32 (const std::uint8_t* p)
{
    return static_cast<std::uint32_t> (p[0]) | (static_cast<std::uint32_t> (p[1]) << 8) |
           (static_cast<std::uint32_t> (p[2]) << 16) | (static_cast<std::uint32_t> (p[3]) << 24);
}

std::int32_t readS32 (const std::uint8_t* p)
{
    const auto u = readU32 (p);
    std::int32_t s;
    std::memcpy (&s, &u, sizeof s);
    return s;
}

/** What the header says, once it has been accepted. */
struct Layout
{
    int width = 0;
    int rows = 0;
    bool topDown = false;
    int bits = 0;
    int paletteEntries = 0;      // 0 for 24 and 32 bits
    std::uint64_t rowBytes = 0;  // bytes of one stored row, padding included
    std::uint64_t usedBytes = 0; // bytes of one stored row that hold pixels
};

/** Checks the whole header; why the decoder does not read it, or none. */
PictureFailure parseHeader (const std::uint8_t* h, std::int64_t maxPixels, Layout& layout)
{
    if (h[0] != 'B' || h[1] != 'M')
        return PictureFailure::unknownKind;
    // file size, reserved and the pixel-data offset are skipped: the rows follow the palette
    if (readU32 (h + 14) != infoHeaderSize)
        return PictureFailure::unsupportedHeader;

    const auto width = readS32 (h + 18);
    const auto height = readS32 (h + 22);
    // planes skipped
    const int bits = readU16 (h + 28);
    const auto compression = readU32 (h + 30);
    // pixel-data size and resolutions skipped
    const auto coloursUsed = readU32 (h + 46);
    // important colours skipped

    if (compression != 0)
        return PictureFailure::unsupportedCompression;

    switch (bits)
    {
        case 1:
        case 4:
        case 8:
        {
            const auto fullPalette = std::uint32_t{1} << bits;
            layout.paletteEntries = static_cast<int> (
                coloursUsed != 0 && coloursUsed < fullPalette ? coloursUsed : fullPalette);
            break;
        }
        case 24:
        case 32:
            if (coloursUsed != 0)
                return PictureFailure::unsupportedDepth;
            layout.paletteEntries = 0;
            break;
        default:
            return PictureFailure::unsupportedDepth;
    }

    // A height of INT_MIN has no positive counterpart; 0 and negative widths hold no pixels.
    if (width <= 0 || height == 0 || height == INT_MIN)
        return PictureFailure::noSize;

    const std::int64_t rows = height < 0 ? -static_cast<std::int64_t> (height) : height;
    if (static_cast<std::int64_t> (width) * rows > maxPixels)
        return PictureFailure::tooManyPixels;

    layout.width = width;
    layout.rows = static_cast<int> (rows);
    layout.topDown = height < 0;
    layout.bits = bits;
    const auto rowBits = static_cast<std::uint64_t> (width) * static_cast<std::uint64_t> (bits);
    layout.rowBytes = (rowBits + 31) / 32 * 4;
    layout.usedBytes = (rowBits + 7) / 8;
    return PictureFailure::none;
}

/** Serves the stream's bytes in contiguous pieces, refilling its buffer with large reads. */
class ByteSource
{
public:
    ByteSource (juce::InputStream& source, std::size_t capacity)
        : stream (source)
        , buffer (capacity)
    {
    }

    /** Makes up to @p wanted bytes (at most the capacity) available at data(); returns how many
        are, fewer only when the stream has ended. */
    std::size_t request (std::size_t wanted)
    {
        if (end - start < wanted && !ended)
            refill();
        return std::min (wanted, end - start);
    }

    const std::uint8_t* data() const { return buffer.data() + start; }

    void consume (std::size_t count) { start += count; }

private:
    void refill()
    {
        std::memmove (buffer.data(), buffer.data() + start, end - start);
        end -= start;
        start = 0;

        while (end < buffer.size())
        {
            const auto got =
                stream.read (buffer.data() + end, static_cast<int> (buffer.size() - end));
            if (got <= 0)
            {
                ended = true;
                break;
            }
            end += static_cast<std::size_t> (got);
        }
    }

    juce::InputStream& stream;
    std::vector<std::uint8_t> buffer;
    std::size_t start = 0;
    std::size_t end = 0;
    bool ended = false;
};

using Palette = std::array<std::array<std::uint8_t, 3>, 256>;

/** Converts @p count pixels whose data starts at @p src (on a byte boundary) into the
    framework's RGB pixels at @p dst. */
void convertPixels (const Layout& layout, const Palette& palette, const std::uint8_t* src,
                    int count, std::uint8_t* dst)
{
    const auto put = [&dst] (const std::array<std::uint8_t, 3>& bgr)
    {
        dst[outB] = bgr[0];
        dst[outG] = bgr[1];
        dst[outR] = bgr[2];
        dst += 3;
    };

    switch (layout.bits)
    {
        case 1:
            for (int x = 0; x < count; ++x)
                put (palette[(src[x >> 3] >> (7 - (x & 7))) & 1]);
            break;
        case 4:
            for (int x = 0; x < count; ++x)
                put (palette[(src[x >> 1] >> ((x & 1) != 0 ? 0 : 4)) & 0x0f]);
            break;
        case 8:
            for (int x = 0; x < count; ++x)
                put (palette[src[x]]);
            break;
        case 24:
            if (outB == 0 && outG == 1 && outR == 2)
            {
                std::memcpy (dst, src, static_cast<std::size_t> (count) * 3);
            }
            else
            {
                for (int x = 0; x < count; ++x, src += 3, dst += 3)
                {
                    dst[outB] = src[0];
                    dst[outG] = src[1];
                    dst[outR] = src[2];
                }
            }
            break;
        case 32:
            for (int x = 0; x < count; ++x, src += 4, dst += 3)
            {
                dst[outB] = src[0];
                dst[outG] = src[1];
                dst[outR] = src[2]; // the fourth byte is dropped: the picture is opaque
            }
            break;
        default:
            break;
    }
}

/** The picture of the rows that follow the header; @p cutShort tells whether the stream ended
    before the last pixel. */
juce::Image decodePixels (ByteSource& source, const Layout& layout, juce::Point<int> reducedSize,
                          bool& cutShort)
{
    // Entries past the stored palette, and those a short file lacks, stay black.
    Palette palette{};
    if (layout.paletteEntries > 0)
    {
        const auto paletteBytes = static_cast<std::size_t> (layout.paletteEntries) * 4;
        const auto got = source.request (paletteBytes);
        for (std::size_t i = 0; i < got / 4; ++i)
        {
            const auto* entry = source.data() + i * 4;
            palette[i] = {entry[0], entry[1], entry[2]}; // blue, green, red; the fourth is unused
        }
        source.consume (got);
    }

    DecodedRows target (juce::Image::RGB, layout.width, layout.rows, reducedSize, false);
    if (!target.isReady())
        return {};

    // Pieces start on whole bytes: a multiple of 8 pixels at every depth.
    const auto pixelsPerPiece = static_cast<int> (
        std::min<std::uint64_t> (pieceBytes * 8 / static_cast<unsigned> (layout.bits) / 8 * 8,
                                 static_cast<std::uint64_t> (layout.width)));
    const auto padding = static_cast<std::size_t> (layout.rowBytes - layout.usedBytes);
    const auto lineBytes = static_cast<std::size_t> (layout.width) * 3;
    bool dataLeft = true;

    for (int row = 0; row < layout.rows; ++row)
    {
        const int y = layout.topDown ? row : layout.rows - 1 - row;
        auto* line = target.line (y);
        int x = 0;

        while (dataLeft && x < layout.width)
        {
            const int count = std::min (pixelsPerPiece, layout.width - x);
            const auto bytes =
                (static_cast<std::size_t> (count) * static_cast<unsigned> (layout.bits) + 7) / 8;
            const auto got = source.request (bytes);
            const int whole =
                got == bytes ? count
                             : static_cast<int> (got * 8 / static_cast<unsigned> (layout.bits));
            convertPixels (layout, palette, source.data(), whole,
                           line + static_cast<std::size_t> (x) * 3);
            source.consume (got);
            x += whole;
            dataLeft = got == bytes;
        }

        if (x < layout.width)
            std::memset (line + static_cast<std::size_t> (x) * 3, 0,
                         lineBytes - static_cast<std::size_t> (x) * 3);
        else if (padding > 0)
            source.consume (source.request (padding));
        target.finish (y);
    }
    cutShort = !dataLeft;
    return target.result();
}

} // namespace

juce::Image decodeBmp (juce::InputStream& stream, std::int64_t maxPixels,
                       const ReducedSizeChoice& reduce, PictureFailure* failure)
{
    const auto refuse = [failure] (PictureFailure why)
    {
        if (failure != nullptr)
            *failure = why;
        return juce::Image();
    };

    // A stream may hand out fewer bytes than asked before its end.
    std::uint8_t header[fileHeaderSize];
    int got = 0;
    while (got < fileHeaderSize)
    {
        const auto n = stream.read (header + got, fileHeaderSize - got);
        if (n <= 0)
            return refuse (PictureFailure::headerTooShort);
        got += n;
    }

    Layout layout;
    if (const auto why = parseHeader (header, maxPixels, layout); why != PictureFailure::none)
        return refuse (why);

    const auto reducedSize = reduce ? reduce (layout.width, layout.rows) : juce::Point<int>();

    try
    {
        // No more buffer than the palette and the rows the header announces.
        const auto announced = static_cast<std::uint64_t> (layout.paletteEntries) * 4 +
                               layout.rowBytes * static_cast<std::uint64_t> (layout.rows);
        ByteSource source (
            stream, static_cast<std::size_t> (std::min<std::uint64_t> (announced, readBufferSize)));
        bool cutShort = false;
        auto picture = decodePixels (source, layout, reducedSize, cutShort);
        if (!picture.isValid())
            return refuse (PictureFailure::noMemory);
        if (cutShort)
            markEndedEarly (picture);
        return picture;
    }
    catch (const std::bad_alloc&)
    {
        return refuse (PictureFailure::noMemory);
    }
}

juce::Image loadBmpImage (const juce::File& file, const ReducedSizeChoice& reduce,
                          PictureFailure* failure, std::int64_t maxPixels)
{
    juce::FileInputStream stream (file);
    if (!stream.openedOk())
    {
        if (failure != nullptr)
            *failure = PictureFailure::unreadable;
        return {};
    }
    return decodeBmp (stream, maxPixels, reduce, failure);
}

} // namespace brevane

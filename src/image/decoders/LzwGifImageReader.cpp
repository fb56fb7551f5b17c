// The GIF image reader of our own: the blocks and the LZW data read as the GIF89a standard
// describes them, a little of the stream at a time. Where no GIF library is to be had it is the
// codec; its refusals follow those of the library reader, so that a file is refused for the same
// reason on every system, but for a code that the LZW table does not hold: corrupt data here,
// where the library makes up pixels for it.

#include "image/decoders/LzwGifImageReader.h"

#include "image/decoders/GifPassRows.h"
#include "image/decoders/StreamCursor.h"

#include <algorithm>
#include <array>

namespace brevane
{
namespace
{
/** A cursor with the reads that the blocks of a GIF stream need. */
class ByteReader : private StreamCursor
{
public:
    using StreamCursor::StreamCursor;

    /** Copies @p count bytes to @p out; false, and the reader cut short, when the stream ends
        before. */
    bool read (std::uint8_t* out, std::size_t count)
    {
        return StreamCursor::read (out, count) == count;
    }

    bool byte (std::uint8_t& out) { return read (&out, 1); }

    bool skip (std::size_t count)
    {
        if (position + static_cast<std::int64_t> (count) > length)
        {
            position = length;
            cutShort = true;
            return false;
        }
        position += static_cast<std::int64_t> (count);
        return true;
    }

    std::int64_t place() const { return position; }
};

int littleEndian16 (const std::uint8_t* p)
{
    return p[0] | (p[1] << 8);
}

/** The size in bytes of the colour table that @p flags (of a screen or an image) announce. */
std::size_t colourTableBytes (std::uint8_t flags)
{
    return (flags & 0x80) != 0 ? 3u << ((flags & 0x07) + 1) : 0;
}

bool readColourTable (ByteReader& in, std::uint8_t flags, GifColourTable& table)
{
    const auto bytes = colourTableBytes (flags);
    table.count = static_cast<int> (bytes / 3);
    return in.read (table.rgb.data(), bytes);
}

/** The image descriptor that follows the separator, its colour table and the LZW code size. */
struct ImageStart
{
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    bool interlaced = false;
    GifColourTable colours; // its own; none when count is 0
    int codeSize = 0;
};

PictureFailure readImageStart (ByteReader& in, ImageStart& start)
{
    std::array<std::uint8_t, 9> descriptor{};
    if (!in.read (descriptor.data(), descriptor.size()))
        return PictureFailure::truncated;
    start.left = littleEndian16 (descriptor.data());
    start.top = littleEndian16 (descriptor.data() + 2);
    start.width = littleEndian16 (descriptor.data() + 4);
    start.height = littleEndian16 (descriptor.data() + 6);
    start.interlaced = (descriptor[8] & 0x40) != 0;
    if (!readColourTable (in, descriptor[8], start.colours))
        return PictureFailure::truncated;
    std::uint8_t codeSize = 0;
    if (!in.byte (codeSize))
        return PictureFailure::truncated;
    // Codes of more than 12 bits do not exist: a root above 8 bits is no picture's.
    if (codeSize > 8)
        return PictureFailure::corruptData;
    start.codeSize = codeSize;
    return PictureFailure::none;
}

/** Steps over data sub-blocks up to and including the terminator. */
PictureFailure skipSubBlocks (ByteReader& in)
{
    for (;;)
    {
        std::uint8_t size = 0;
        if (!in.byte (size))
            return PictureFailure::truncated;
        if (size == 0)
            return PictureFailure::none;
        if (!in.skip (size))
            return PictureFailure::truncated;
    }
}

/** The LZW decoding of one image's data sub-blocks, a row at a time. */
class LzwLines final : public GifLineDecoder
{
public:
    LzwLines (juce::InputStream& stream, std::int64_t dataStart, int rootBits, int widthToUse)
        : in (stream, dataStart)
        , root (rootBits)
        , clear (1 << rootBits)
        , width (widthToUse)
    {
        for (int pixel = 0; pixel < clear; ++pixel)
            first[static_cast<std::size_t> (pixel)] = static_cast<std::uint8_t> (pixel);
        restart();
    }

    PictureFailure readLine (std::uint8_t* out) override
    {
        int done = 0;
        while (done < width)
        {
            // What is left of the last string first.
            while (stackSize > 0 && done < width)
                out[done++] = stack[static_cast<std::size_t> (--stackSize)];
            if (done == width)
                break;

            int code = 0;
            if (const auto why = nextCode (code); why != PictureFailure::none)
                return why;
            if (code == clear)
            {
                restart();
                continue;
            }
            if (code == clear + 1) // the end of the data, before the last pixel
                return PictureFailure::corruptData;
            if (const auto why = expand (code); why != PictureFailure::none)
                return why;
        }
        return PictureFailure::none;
    }

private:
    static constexpr int maxCodes = 1 << 12;

    void restart()
    {
        codeBits = root + 1;
        next = clear + 2;
        previous = -1;
    }

    /** Puts the string of @p code on the stack (last pixel first) and adds the table's next
        entry: the previous string and the first pixel of this one. */
    PictureFailure expand (int code)
    {
        if (previous < 0)
        {
            // The first code after a clear has nothing before it: only a single pixel can be.
            if (code >= clear)
                return PictureFailure::corruptData;
            push (static_cast<std::uint8_t> (code));
            previous = code;
            growCodes();
            return PictureFailure::none;
        }

        int walk = code;
        if (code == next) // not in the table yet: the previous string and its own first pixel
        {
            push (first[static_cast<std::size_t> (previous)]);
            walk = previous;
        }
        else if (code > next)
        {
            return PictureFailure::corruptData;
        }
        while (walk > clear)
        {
            push (suffix[static_cast<std::size_t> (walk)]);
            walk = prefix[static_cast<std::size_t> (walk)];
        }
        push (static_cast<std::uint8_t> (walk));

        if (next < maxCodes)
        {
            const auto entry = static_cast<std::size_t> (next++);
            prefix[entry] = static_cast<std::uint16_t> (previous);
            suffix[entry] = static_cast<std::uint8_t> (walk); // this string's first pixel
            first[entry] = first[static_cast<std::size_t> (previous)];
        }
        previous = code;
        growCodes();
        return PictureFailure::none;
    }

    void push (std::uint8_t pixel) { stack[static_cast<std::size_t> (stackSize++)] = pixel; }

    /** A code one bit wider once the table's next entry needs it. */
    void growCodes()
    {
        if (next >= (1 << codeBits) && codeBits < 12)
            ++codeBits;
    }

    PictureFailure nextCode (int& code)
    {
        while (bitCount < codeBits)
        {
            if (blockLeft == 0)
            {
                std::uint8_t size = 0;
                if (!in.byte (size))
                    return PictureFailure::truncated;
                // The terminator before the end code: the data stops short of the picture.
                if (size == 0)
                    return PictureFailure::corruptData;
                blockLeft = size;
            }
            std::uint8_t byte = 0;
            if (!in.byte (byte))
                return PictureFailure::truncated;
            --blockLeft;
            bits |= std::uint32_t{byte} << bitCount;
            bitCount += 8;
        }
        code = static_cast<int> (bits & ((1u << codeBits) - 1));
        bits >>= codeBits;
        bitCount -= codeBits;
        return PictureFailure::none;
    }

    ByteReader in;
    const int root;
    const int clear;
    const int width;
    int codeBits = 0;
    int next = 0;
    int previous = -1;
    int blockLeft = 0;
    std::uint32_t bits = 0;
    int bitCount = 0;
    std::array<std::uint16_t, maxCodes> prefix{};
    std::array<std::uint8_t, maxCodes> suffix{};
    std::array<std::uint8_t, maxCodes> first{}; // the first pixel of each code's string
    std::array<std::uint8_t, maxCodes + 1> stack{};
    int stackSize = 0;
};

class LzwRows final : public GifPassRows
{
public:
    LzwRows (juce::InputStream& streamToUse, const GifImage& imageToRead,
             const GifColourTable& screenColours, GifDecodeBudget& budgetToUse,
             PictureFailure& failure)
        : GifPassRows (imageToRead, budgetToUse)
        , stream (streamToUse)
        , width (imageToRead.width)
    {
        ByteReader in (stream, imageToRead.place + 1); // past the separator
        ImageStart start;
        if (const auto why = readImageStart (in, start); why != PictureFailure::none)
        {
            failure = why;
            return;
        }
        table = start.colours.count > 0 ? start.colours : screenColours;
        dataStart = in.place();
        root = start.codeSize;
        open = openFirst (failure);
    }

    bool isOpen() const { return open; }

private:
    std::unique_ptr<GifLineDecoder> openLines (PictureFailure&) override
    {
        return std::make_unique<LzwLines> (stream, dataStart, root, width);
    }

    juce::InputStream& stream;
    int width;
    std::int64_t dataStart = 0;
    int root = 0;
    bool open = false;
};

class LzwReader final : public GifImageReader
{
public:
    LzwReader (juce::InputStream& streamToUse, ByteReader walkToUse, int widthToUse,
               int heightToUse, const GifColourTable& screenColoursToUse,
               std::int64_t maxDecodedPixels)
        : stream (streamToUse)
        , walk (walkToUse)
        , width (widthToUse)
        , height (heightToUse)
        , screenColours (screenColoursToUse)
    {
        budget.left = maxDecodedPixels;
    }

    int screenWidth() const override { return width; }
    int screenHeight() const override { return height; }

    PictureFailure nextImage (GifImage& image, bool& found) override
    {
        found = false;
        if (ended)
            return PictureFailure::none;

        // The graphic control extension that comes last before a graphic (an image, or the
        // text of a plain text extension, which takes it) belongs to it; one of a wrong length
        // is passed over.
        GifImage control;
        for (;;)
        {
            std::uint8_t introducer = 0;
            if (!walk.byte (introducer))
                return PictureFailure::truncated;

            if (introducer == 0x3b) // the trailer
            {
                ended = true;
                return PictureFailure::none;
            }

            if (introducer == 0x21) // an extension
            {
                if (const auto why = readExtension (control); why != PictureFailure::none)
                    return why;
                continue;
            }

            if (introducer != 0x2c)
                return PictureFailure::badBlock;

            image = control;
            image.place = walk.place() - 1;
            found = true;

            ImageStart start;
            if (const auto why = readImageStart (walk, start); why != PictureFailure::none)
            {
                // An image without pixels has nothing to decode, and writers leave its image
                // data out: it is the last block read.
                if (!describesNoPixels (image.place))
                    return why;
                ended = true;
                return PictureFailure::none;
            }
            if (start.width == 0 || start.height == 0)
            {
                ended = true;
                return PictureFailure::none;
            }
            image.left = start.left;
            image.top = start.top;
            image.width = start.width;
            image.height = start.height;
            image.interlaced = start.interlaced;
            image.hasColours = start.colours.count > 0 || screenColours.count > 0;
            return skipSubBlocks (walk);
        }
    }

    std::unique_ptr<GifImageRows> openRows (const GifImage& image, PictureFailure& failure) override
    {
        auto rows = std::make_unique<LzwRows> (stream, image, screenColours, budget, failure);
        if (!rows->isOpen())
            return nullptr;
        return rows;
    }

private:
    /** Reads the extension after its introducer; a graphic control block goes to @p control. */
    PictureFailure readExtension (GifImage& control)
    {
        std::uint8_t label = 0;
        std::uint8_t size = 0;
        if (!walk.byte (label) || !walk.byte (size))
            return PictureFailure::truncated;
        if (label == 0x01) // plain text, which takes the graphic control block before it
            control = GifImage();
        if (size == 0)
            return PictureFailure::none;
        std::array<std::uint8_t, 255> block{};
        if (!walk.read (block.data(), size))
            return PictureFailure::truncated;
        if (label == 0xf9 && size == 4)
        {
            control.disposal = (block[0] >> 2) & 0x07;
            control.delay = littleEndian16 (block.data() + 1);
            control.transparentIndex = (block[0] & 0x01) != 0 ? block[3] : -1;
        }
        return skipSubBlocks (walk);
    }

    /** Whether the descriptor at @p place, read whole, gives a width or a height of 0. */
    bool describesNoPixels (std::int64_t place) const
    {
        ByteReader at (stream, place + 1);
        std::array<std::uint8_t, 8> descriptor{};
        return at.read (descriptor.data(), descriptor.size()) &&
               (littleEndian16 (descriptor.data() + 4) == 0 ||
                littleEndian16 (descriptor.data() + 6) == 0);
    }

    juce::InputStream& stream;
    ByteReader walk; // goes from image to image
    int width;
    int height;
    GifColourTable screenColours;
    GifDecodeBudget budget;
    bool ended = false;
};
} // namespace

std::unique_ptr<GifImageReader> openLzwGifImageReader (juce::InputStream& stream,
                                                       std::int64_t maxDecodedPixels,
                                                       PictureFailure& failure)
{
    ByteReader walk (stream, stream.getPosition());
    std::array<std::uint8_t, 13> header{};
    if (!walk.read (header.data(), 6)) // the signature and the version, whichever it is
    {
        failure = PictureFailure::headerTooShort;
        return nullptr;
    }
    if (header[0] != 'G' || header[1] != 'I' || header[2] != 'F')
    {
        failure = PictureFailure::unknownKind;
        return nullptr;
    }
    GifColourTable screenColours;
    if (!walk.read (header.data() + 6, header.size() - 6) ||
        !readColourTable (walk, header[10], screenColours))
    {
        failure = PictureFailure::headerTooShort;
        return nullptr;
    }
    return std::make_unique<LzwReader> (stream, walk, littleEndian16 (header.data() + 6),
                                        littleEndian16 (header.data() + 8), screenColours,
                                        maxDecodedPixels);
}

} // namespace brevane

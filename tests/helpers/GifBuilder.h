#pragma once

// Builds GIF streams in memory, block by block and code by code, so that tests and the fuzz
// seed generator can make well-formed, odd and hostile files alike.

#include <cstdint>
#include <map>
#include <optional>
#include <utility>
#include <vector>

namespace brevane::test::gif
{

using Bytes = std::vector<std::uint8_t>;

/** The codes of an LZW stream. clear() and end() give the two control codes of a minimum code
    size. */
struct Codes
{
    int minCodeSize = 2;
    std::vector<int> codes;

    int clear() const { return 1 << minCodeSize; }
    int end() const { return clear() + 1; }
};

/** Codes that encode @p indexes as a GIF encoder does: a clear code first, the end code last.
    When the table is full the encoder sends a clear and starts again, or, with
    @p clearWhenFull false, goes on with the full table (allowed, and rarer). */
inline Codes encodeIndexes (const std::vector<int>& indexes, int minCodeSize,
                            bool clearWhenFull = true)
{
    Codes out{minCodeSize, {}};
    std::map<std::pair<int, int>, int> table;
    int next = out.end() + 1;
    out.codes.push_back (out.clear());
    if (indexes.empty())
    {
        out.codes.push_back (out.end());
        return out;
    }

    int prefix = indexes.front();
    for (std::size_t i = 1; i < indexes.size(); ++i)
    {
        const int k = indexes[i];
        if (const auto found = table.find ({prefix, k}); found != table.end())
        {
            prefix = found->second;
            continue;
        }
        out.codes.push_back (prefix);
        if (next < 4096)
        {
            table[{prefix, k}] = next++;
        }
        else if (clearWhenFull)
        {
            out.codes.push_back (out.clear());
            table.clear();
            next = out.end() + 1;
        }
        prefix = k;
    }
    out.codes.push_back (prefix);
    out.codes.push_back (out.end());
    return out;
}

/** The image data of @p codes as a stream carries it: the minimum code size (or @p sizeByte in
    its place), the codes packed least significant bit first at the width a decoder reads each
    of them with, in sub-blocks of up to 255 bytes, and the terminating empty sub-block. */
inline Bytes packCodes (const Codes& codes, std::optional<std::uint8_t> sizeByte = std::nullopt)
{
    Bytes packed;
    std::uint32_t bits = 0;
    int bitCount = 0;
    int width = codes.minCodeSize + 1;
    int nextCode = codes.end() + 1; // counts one ahead of the table, as decoders do
    for (const int code : codes.codes)
    {
        bits |= static_cast<std::uint32_t> (code & ((1 << width) - 1)) << bitCount;
        bitCount += width;
        while (bitCount >= 8)
        {
            packed.push_back (static_cast<std::uint8_t> (bits));
            bits >>= 8;
            bitCount -= 8;
        }
        if (code == codes.clear())
        {
            width = codes.minCodeSize + 1;
            nextCode = codes.end() + 1;
        }
        else if (nextCode < 4097 && ++nextCode > (1 << width) && width < 12)
        {
            ++width;
        }
    }
    if (bitCount > 0)
        packed.push_back (static_cast<std::uint8_t> (bits));

    Bytes out{sizeByte.value_or (static_cast<std::uint8_t> (codes.minCodeSize))};
    for (std::size_t at = 0; at < packed.size(); at += 255)
    {
        const auto length = std::min<std::size_t> (255, packed.size() - at);
        out.push_back (static_cast<std::uint8_t> (length));
        out.insert (out.end(), packed.begin() + static_cast<std::ptrdiff_t> (at),
                    packed.begin() + static_cast<std::ptrdiff_t> (at + length));
    }
    out.push_back (0);
    return out;
}

/** A GIF stream under construction: the header and logical screen first, then blocks in the
    order they are added; bytes() adds the trailer. */
class Stream
{
public:
    /** @p colours (0xRRGGBB) become the global colour table, padded to a power of two. */
    Stream (int screenWidth, int screenHeight, const std::vector<std::uint32_t>& colours,
            const char* version = "GIF89a")
    {
        data.assign (version, version + 6);
        put16 (screenWidth);
        put16 (screenHeight);
        const int depth = tableDepth (colours);
        data.push_back (static_cast<std::uint8_t> (colours.empty() ? 0 : 0x80 | (depth - 1)));
        data.push_back (0); // background colour index
        data.push_back (0); // pixel aspect ratio
        putTable (colours, depth);
    }

    /** A graphic control extension; @p transparent < 0 for none. */
    Stream& control (int transparent, int delay = 0, int disposal = 0)
    {
        const Bytes body{static_cast<std::uint8_t> ((disposal << 2) | (transparent >= 0 ? 1 : 0)),
                         static_cast<std::uint8_t> (delay), static_cast<std::uint8_t> (delay >> 8),
                         static_cast<std::uint8_t> (transparent >= 0 ? transparent : 0)};
        return extension (0xf9, {body});
    }

    /** An extension with @p label and the given sub-blocks. */
    Stream& extension (std::uint8_t label, const std::vector<Bytes>& blocks)
    {
        data.push_back ('!');
        data.push_back (label);
        for (const auto& block : blocks)
        {
            data.push_back (static_cast<std::uint8_t> (block.size()));
            data.insert (data.end(), block.begin(), block.end());
        }
        data.push_back (0);
        return *this;
    }

    /** An image descriptor, its local colour table when @p colours is not empty, and
        @p imageData (packCodes) as it stands. */
    Stream& image (int left, int top, int width, int height, const Bytes& imageData,
                   bool interlaced = false, const std::vector<std::uint32_t>& colours = {})
    {
        data.push_back (',');
        put16 (left);
        put16 (top);
        put16 (width);
        put16 (height);
        const int depth = tableDepth (colours);
        data.push_back (static_cast<std::uint8_t> ((colours.empty() ? 0 : 0x80 | (depth - 1)) |
                                                   (interlaced ? 0x40 : 0)));
        putTable (colours, depth);
        data.insert (data.end(), imageData.begin(), imageData.end());
        return *this;
    }

    /** An image of @p indexes, stored row after row, or in the four interlaced passes. */
    Stream& pixels (int left, int top, int width, int height, const std::vector<int>& indexes,
                    bool interlaced = false, const std::vector<std::uint32_t>& colours = {},
                    int minCodeSize = 2)
    {
        std::vector<int> stored;
        if (!interlaced)
        {
            stored = indexes;
        }
        else
        {
            for (const auto& [start, step] : {std::pair{0, 8}, {4, 8}, {2, 4}, {1, 2}})
                for (int y = start; y < height; y += step)
                    stored.insert (stored.end(), indexes.begin() + y * width,
                                   indexes.begin() + (y + 1) * width);
        }
        return image (left, top, width, height, packCodes (encodeIndexes (stored, minCodeSize)),
                      interlaced, colours);
    }

    Stream& raw (const Bytes& bytes)
    {
        data.insert (data.end(), bytes.begin(), bytes.end());
        return *this;
    }

    Bytes bytes() const
    {
        auto out = data;
        out.push_back (';');
        return out;
    }

private:
    static int tableDepth (const std::vector<std::uint32_t>& colours)
    {
        int depth = 1;
        while ((std::size_t{1} << depth) < colours.size())
            ++depth;
        return depth;
    }

    void putTable (const std::vector<std::uint32_t>& colours, int depth)
    {
        if (colours.empty())
            return;
        for (std::size_t i = 0; i < (std::size_t{1} << depth); ++i)
        {
            const auto rgb = i < colours.size() ? colours[i] : 0u;
            data.push_back (static_cast<std::uint8_t> (rgb >> 16));
            data.push_back (static_cast<std::uint8_t> (rgb >> 8));
            data.push_back (static_cast<std::uint8_t> (rgb));
        }
    }

    void put16 (int value)
    {
        data.push_back (static_cast<std::uint8_t> (value));
        data.push_back (static_cast<std::uint8_t> (value >> 8));
    }

    Bytes data;
};

} // namespace brevane::test::gif

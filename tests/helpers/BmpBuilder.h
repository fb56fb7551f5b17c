#pragma once

// Builds Windows bitmaps in memory, field by field, so that tests and the fuzz seed generator
// can make well-formed, odd and hostile files alike.

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace brevane::test
{

/** Every header field the decoder reads, plus the ones it skips, with the palette and the
    stored rows. Defaults describe a valid 1 x 1, 24-bit, bottom-up bitmap without pixels. */
struct BmpLayout
{
    char signature[2] = {'B', 'M'};
    std::uint32_t infoHeaderSize = 40;
    std::int32_t width = 1;
    std::int32_t height = 1;
    std::uint16_t bits = 24;
    std::uint32_t compression = 0;
    std::uint32_t coloursUsed = 0;
    std::uint32_t pixelOffset = 0;      // 0: right after the palette, as a writer would put it
    std::vector<std::uint32_t> palette; // 0xRRGGBB, stored blue, green, red, 0
    std::vector<std::uint8_t> rows;     // the stored rows, padding included
};

inline void putU16 (std::vector<std::uint8_t>& out, std::uint16_t v)
{
    out.push_back (static_cast<std::uint8_t> (v));
    out.push_back (static_cast<std::uint8_t> (v >> 8));
}

inline void putU32 (std::vector<std::uint8_t>& out, std::uint32_t v)
{
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back (static_cast<std::uint8_t> (v >> shift));
}

/** The bytes of the file that @p layout describes. */
inline std::vector<std::uint8_t> buildBmp (const BmpLayout& layout)
{
    std::vector<std::uint8_t> out;
    const auto paletteBytes = static_cast<std::uint32_t> (layout.palette.size() * 4);
    const auto pixelOffset = layout.pixelOffset != 0 ? layout.pixelOffset : 54 + paletteBytes;

    out.push_back (static_cast<std::uint8_t> (layout.signature[0]));
    out.push_back (static_cast<std::uint8_t> (layout.signature[1]));
    putU32 (out, static_cast<std::uint32_t> (54 + paletteBytes + layout.rows.size()));
    putU32 (out, 0);
    putU32 (out, pixelOffset);
    putU32 (out, layout.infoHeaderSize);
    putU32 (out, static_cast<std::uint32_t> (layout.width));
    putU32 (out, static_cast<std::uint32_t> (layout.height));
    putU16 (out, 1);
    putU16 (out, layout.bits);
    putU32 (out, layout.compression);
    putU32 (out, static_cast<std::uint32_t> (layout.rows.size()));
    putU32 (out, 2835);
    putU32 (out, 2835);
    putU32 (out, layout.coloursUsed);
    putU32 (out, 0);

    for (const auto colour : layout.palette)
    {
        out.push_back (static_cast<std::uint8_t> (colour));
        out.push_back (static_cast<std::uint8_t> (colour >> 8));
        out.push_back (static_cast<std::uint8_t> (colour >> 16));
        out.push_back (0);
    }
    out.insert (out.end(), layout.rows.begin(), layout.rows.end());
    return out;
}

/** Packs one stored row: palette indexes for 1, 4 and 8 bits (most significant bits first),
    0xRRGGBB for 24 bits, 0xAARRGGBB for 32 bits. Padding bytes get @p padByte. */
inline std::vector<std::uint8_t> packRow (int bits, const std::vector<std::uint32_t>& pixels,
                                          std::uint8_t padByte = 0)
{
    std::vector<std::uint8_t> row;
    if (bits < 8)
    {
        const auto perByte = 8 / bits;
        for (std::size_t i = 0; i < pixels.size(); ++i)
        {
            if (i % static_cast<std::size_t> (perByte) == 0)
                row.push_back (0);
            const auto shift =
                8 - bits * static_cast<int> (i % static_cast<std::size_t> (perByte) + 1);
            row.back() = static_cast<std::uint8_t> (row.back() | (pixels[i] << shift));
        }
    }
    else
    {
        for (const auto p : pixels)
        {
            if (bits == 8)
                row.push_back (static_cast<std::uint8_t> (p));
            else
            {
                row.push_back (static_cast<std::uint8_t> (p));       // blue
                row.push_back (static_cast<std::uint8_t> (p >> 8));  // green
                row.push_back (static_cast<std::uint8_t> (p >> 16)); // red
                if (bits == 32)
                    row.push_back (static_cast<std::uint8_t> (p >> 24));
            }
        }
    }
    while (row.size() % 4 != 0)
        row.push_back (padByte);
    return row;
}

/** Packs stored rows in the order given (the file's order). */
inline std::vector<std::uint8_t>
packRows (int bits, const std::vector<std::vector<std::uint32_t>>& rows, std::uint8_t padByte = 0)
{
    std::vector<std::uint8_t> out;
    for (const auto& r : rows)
    {
        const auto packed = packRow (bits, r, padByte);
        out.insert (out.end(), packed.begin(), packed.end());
    }
    return out;
}

/** Serves its bytes at most a few at a time (1 to 7 per read), as a pipe or a slow device
    may: readers must not take a short read for the end. */
class TrickleInputStream final : public juce::InputStream
{
public:
    TrickleInputStream (const std::uint8_t* bytes, std::size_t count)
        : data (bytes)
        , size (count)
    {
    }

    juce::int64 getTotalLength() override { return static_cast<juce::int64> (size); }
    bool isExhausted() override { return position >= size; }
    juce::int64 getPosition() override { return static_cast<juce::int64> (position); }

    bool setPosition (juce::int64 newPosition) override
    {
        position =
            std::min (static_cast<std::size_t> (std::max<juce::int64> (newPosition, 0)), size);
        return true;
    }

    int read (void* dest, int wanted) override
    {
        const auto n = std::min ({static_cast<std::size_t> (std::max (wanted, 0)), size - position,
                                  std::size_t{1} + position % 7});
        if (n > 0)
            std::memcpy (dest, data + position, n);
        position += n;
        return static_cast<int> (n);
    }

private:
    const std::uint8_t* data;
    std::size_t size;
    std::size_t position = 0;
};

} // namespace brevane::test

// Feeds arbitrary bytes to the bitmap decoder and checks every picture it makes against a
// pixel-by-pixel reading of the same bytes, once through a stream that hands out the whole
// input and once through one that trickles it a few bytes per read; the picture reduced while
// it is decoded must be the area average of the whole one to the bit.

#include "image/decoders/BmpDecoder.h"
#include "image/geometry/PictureSize.h"
#include "image/geometry/Resampler.h"

#include "helpers/BmpBuilder.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace
{

// Small enough that each input costs well under a millisecond: every row, depth and order
// takes the same code in a picture of a few thousand pixels as in a large one, and the refusal
// above any limit is the same code.
constexpr std::int64_t fuzzMaxPixels = std::int64_t{1} << 12;

std::uint32_t le32 (const std::uint8_t* p)
{
    return static_cast<std::uint32_t> (p[0]) | (static_cast<std::uint32_t> (p[1]) << 8) |
           (static_cast<std::uint32_t> (p[2]) << 16) | (static_cast<std::uint32_t> (p[3]) << 24);
}

/** Works out, from the bytes alone and the slow obvious way, the colour (0xRRGGBB) each pixel
    of an accepted bitmap must have. */
class Reference
{
public:
    Reference (const std::uint8_t* bytes, std::size_t count)
        : d (bytes)
        , size (count)
    {
        const auto height = static_cast<std::int64_t> (static_cast<std::int32_t> (le32 (d + 22)));
        width = static_cast<std::int32_t> (le32 (d + 18));
        rows = height < 0 ? -height : height;
        topDown = height < 0;
        bits = d[28] | (d[29] << 8);
        const auto used = le32 (d + 46);
        if (bits <= 8)
        {
            paletteEntries = std::uint64_t{1} << bits;
            if (used != 0 && used < paletteEntries)
                paletteEntries = used;
        }
        rowBytes =
            (static_cast<std::uint64_t> (width) * static_cast<std::uint64_t> (bits) + 31) / 32 * 4;
    }

    std::uint32_t pixel (int x, int y) const
    {
        const auto storedRow = static_cast<std::uint64_t> (topDown ? y : rows - 1 - y);
        const auto firstBit = static_cast<std::uint64_t> (x) * static_cast<std::uint64_t> (bits);
        const auto rowStart = 54 + paletteEntries * 4 + storedRow * rowBytes;
        const auto at = rowStart + firstBit / 8;
        if (rowStart + (firstBit + static_cast<std::uint64_t> (bits) - 1) / 8 >= size)
            return 0;

        if (bits >= 24)
            return static_cast<std::uint32_t> (d[at + 2] << 16 | d[at + 1] << 8 | d[at]);

        const auto index =
            (d[at] >> (8 - bits - static_cast<int> (firstBit % 8))) & ((1 << bits) - 1);
        if (static_cast<std::uint64_t> (index) >= paletteEntries)
            return 0;
        const auto* entry = d + 54 + index * 4;
        return static_cast<std::uint32_t> (entry[2] << 16 | entry[1] << 8 | entry[0]);
    }

private:
    const std::uint8_t* d;
    std::size_t size;
    std::int64_t width = 0, rows = 0;
    bool topDown = false;
    int bits = 0;
    std::uint64_t paletteEntries = 0, rowBytes = 0;
};

void check (bool condition)
{
    if (!condition)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    juce::MemoryInputStream whole (data, size, false);
    const auto image = brevane::decodeBmp (whole, fuzzMaxPixels);

    brevane::test::TrickleInputStream trickle (data, size);
    const auto trickled = brevane::decodeBmp (trickle, fuzzMaxPixels);

    check (image.isValid() == trickled.isValid());
    if (!image.isValid())
        return 0;

    check (image.getFormat() == juce::Image::RGB);
    check (image.getWidth() == trickled.getWidth() && image.getHeight() == trickled.getHeight());
    check (static_cast<std::int64_t> (image.getWidth()) * image.getHeight() <= fuzzMaxPixels);

    // Reduced while decoded: a size the bytes choose, no larger than the picture.
    const juce::Point<int> reducedSize (1 + static_cast<int> (data[size - 1]) % image.getWidth(),
                                        1 + static_cast<int> (data[size / 2]) % image.getHeight());
    juce::MemoryInputStream again (data, size, false);
    const auto reduced =
        brevane::decodeBmp (again, fuzzMaxPixels, [reducedSize] (int, int) { return reducedSize; });
    check (reduced.isValid());
    const auto expected = brevane::areaAveraged (image, reducedSize.x, reducedSize.y);
    check (reduced.getBounds() == expected.getBounds());
    check (brevane::fullSizeOf (reduced) == juce::Point<int> (image.getWidth(), image.getHeight()));
    {
        const juce::Image::BitmapData r (reduced, juce::Image::BitmapData::readOnly);
        const juce::Image::BitmapData e (expected, juce::Image::BitmapData::readOnly);
        for (int y = 0; y < expected.getHeight(); ++y)
            check (std::memcmp (r.getLinePointer (y), e.getLinePointer (y),
                                static_cast<std::size_t> (expected.getWidth()) * 3) == 0);
    }

    const Reference reference (data, size);
    const juce::Image::BitmapData a (image, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData b (trickled, juce::Image::BitmapData::readOnly);
    const auto lineBytes = static_cast<std::size_t> (image.getWidth()) * 3;
    for (int y = 0; y < image.getHeight(); ++y)
    {
        const auto* line = a.getLinePointer (y);
        check (std::memcmp (line, b.getLinePointer (y), lineBytes) == 0);
        for (int x = 0; x < image.getWidth(); ++x, line += 3)
        {
            const auto colour = static_cast<std::uint32_t> (line[juce::PixelRGB::indexR] << 16 |
                                                            line[juce::PixelRGB::indexG] << 8 |
                                                            line[juce::PixelRGB::indexB]);
            check (colour == reference.pixel (x, y));
        }
    }
    return 0;
}

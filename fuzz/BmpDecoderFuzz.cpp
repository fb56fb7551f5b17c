// Feeds arbitrary bytes to the bitmap decoder and checks every picture it makes against a
// pixel-by-pixel reading of the same bytes, once through a stream that hands out the whole
// input and once through one that trickles it a few bytes per read.

#include "image/BmpDecoder.h"

#include "helpers/BmpBuilder.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace
{

// Small enough that a header claiming a large picture costs milliseconds, not seconds; the
// refusal above any limit is the same code.
constexpr std::int64_t fuzzMaxPixels = std::int64_t{1} << 18;

std::uint32_t le32 (const std::uint8_t* p)
{
    return static_cast<std::uint32_t> (p[0]) | (static_cast<std::uint32_t> (p[1]) << 8) |
           (static_cast<std::uint32_t> (p[2]) << 16) | (static_cast<std::uint32_t> (p[3]) << 24);
}

/** The colour (0xRRGGBB) that pixel (x, y) of the picture must have, worked out from the
    bytes alone, the slow and obvious way. The header has already been accepted. */
std::uint32_t expectedPixel (const std::uint8_t* d, std::size_t size, int x, int y)
{
    const auto width = static_cast<std::int64_t> (static_cast<std::int32_t> (le32 (d + 18)));
    const auto height = static_cast<std::int64_t> (static_cast<std::int32_t> (le32 (d + 22)));
    const int bits = d[28] | (d[29] << 8);
    const auto used = le32 (d + 46);
    const auto rows = height < 0 ? -height : height;

    std::uint64_t paletteEntries = 0;
    if (bits <= 8)
    {
        paletteEntries = std::uint64_t{1} << bits;
        if (used != 0 && used < paletteEntries)
            paletteEntries = used;
    }
    const auto rowBytes =
        (static_cast<std::uint64_t> (width) * static_cast<std::uint64_t> (bits) + 31) / 32 * 4;
    const auto storedRow = static_cast<std::uint64_t> (height < 0 ? y : rows - 1 - y);
    const auto firstBit = static_cast<std::uint64_t> (x) * static_cast<std::uint64_t> (bits);
    const auto at = 54 + paletteEntries * 4 + storedRow * rowBytes + firstBit / 8;
    const auto last = 54 + paletteEntries * 4 + storedRow * rowBytes +
                      (firstBit + static_cast<std::uint64_t> (bits) - 1) / 8;
    if (last >= size)
        return 0;

    if (bits >= 24)
        return static_cast<std::uint32_t> (d[at + 2] << 16 | d[at + 1] << 8 | d[at]);

    const auto index = (d[at] >> (8 - bits - static_cast<int> (firstBit % 8))) & ((1 << bits) - 1);
    if (static_cast<std::uint64_t> (index) >= paletteEntries)
        return 0;
    const auto* entry = d + 54 + index * 4;
    return static_cast<std::uint32_t> (entry[2] << 16 | entry[1] << 8 | entry[0]);
}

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

    const juce::Image::BitmapData a (image, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData b (trickled, juce::Image::BitmapData::readOnly);
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
        {
            const auto colour = a.getPixelColour (x, y).getARGB();
            check (colour == b.getPixelColour (x, y).getARGB());
            check (colour == (0xFF000000u | expectedPixel (data, size, x, y)));
        }
    return 0;
}

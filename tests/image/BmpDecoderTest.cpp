/*
 * Checks the BMP decoder against pictures whose right pixels are worked out here. decodeCases()
 * supplies the bitmaps, small ones written out by hand and larger ones made from a formula, and
 * the parameterised decode tests read them whole, cut short and reduced in size. pixelEnd()
 * computes where a pixel ends in the file, and so which pixels a cut file must still show.
 * refusalCases() spoils one valid bitmap in many ways and expects the same failure reason at every
 * length that holds the whole header. The remaining tests cover the exact pixel limit and loading
 * from disk.
 */
#include "image/decoders/BmpDecoder.h"
#include "image/geometry/PictureSize.h"
#include "image/geometry/Resampler.h"

#include "helpers/BmpBuilder.h"
#include "image/PictureTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace brevane
{
namespace
{

using test::BmpLayout;
using test::buildBmp;
using test::packRows;

constexpr std::uint32_t red = 0xFF0000, green = 0x00FF00, blue = 0x0000FF, white = 0xFFFFFF;

juce::Image decode (const std::vector<std::uint8_t>& bytes,
                    std::int64_t maxPixels = maxPicturePixels)
{
    // The stream reads the bytes in place (false means no copy), so the vector must outlive the
    // decoding.
    juce::MemoryInputStream in (bytes.data(), bytes.size(), false);
    return decodeBmp (in, maxPixels);
}

/** The picture's pixels as 0xRRGGBB, top row first; fails the test on a pixel that is not
    opaque. */
std::vector<std::uint32_t> pixelsOf (const juce::Image& image)
{
    // Pixel (x, y) lands at index y * width + x, the order that the expected lists use.
    std::vector<std::uint32_t> out;
    const juce::Image::BitmapData data (image, juce::Image::BitmapData::readOnly);
    // Counted rather than checked one by one, so that a wrong picture gives one failure and not
    // one for each pixel.
    int translucent = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
        {
            const auto argb = data.getPixelColour (x, y).getARGB();
            translucent += (argb >> 24) != 0xFF ? 1 : 0;
            out.push_back (argb & 0xFFFFFF);
        }
    EXPECT_EQ (translucent, 0);
    return out;
}

/** Where a stored pixel's last byte lies in the file. */
std::size_t pixelEnd (const BmpLayout& layout, int x, int pictureRow)
{
    const auto rows =
        layout.height < 0 ? -static_cast<std::int64_t> (layout.height) : layout.height;
    // A negative height means that the top row is stored first. Otherwise the bottom row is: in a
    // 3-row file, picture row 2 is stored row 0.
    const auto storedRow =
        layout.height < 0 ? pictureRow : static_cast<int> (rows) - 1 - pictureRow;
    // Rows are padded to whole groups of 4 bytes: 3 pixels of 24 bits are 72 bits, (72 + 31) / 32
    // gives 3 groups, so 12 bytes.
    const auto rowBytes = (static_cast<std::size_t> (layout.width) * layout.bits + 31) / 32 * 4;
    std::size_t paletteEntries = 0;
    if (layout.bits <= 8)
    {
        // A count of 0, or one above what the depth allows, means the full palette: 4 bits with
        // 300 colours used gives 16 entries, 8 bits with 2 gives 2.
        paletteEntries = std::size_t{1} << layout.bits;
        if (layout.coloursUsed != 0 && layout.coloursUsed < paletteEntries)
            paletteEntries = layout.coloursUsed;
    }
    // 54 is the 14-byte file header plus the 40-byte info header, and a palette entry takes 4
    // bytes. In a 3 x 3, 24-bit, bottom-up file the first pixel of picture row 1 lies in stored
    // row 1 and ends at 54 + 0 + 12 + 23 / 8 = 68.
    return 54 + paletteEntries * 4 + static_cast<std::size_t> (storedRow) * rowBytes +
           (static_cast<std::size_t> (x) * layout.bits + layout.bits - 1) / 8;
}

//==============================================================================
struct DecodeCase
{
    std::string name;
    BmpLayout layout;
    // The size of the decoded picture, positive even where layout.height is negative.
    int width;
    int height;
    std::vector<std::uint32_t> expected; // top row first
    std::size_t keepBytes = 0;           // cut the file to this many bytes; 0 keeps it whole
};

std::vector<std::uint8_t> fileOf (const DecodeCase& c)
{
    auto bytes = buildBmp (c.layout);
    // resize can also grow a vector: a keepBytes above the built size would pad the file with
    // zeros instead of cutting it.
    if (c.keepBytes != 0)
        bytes.resize (c.keepBytes);
    return bytes;
}

// Fields not set here keep the defaults of BmpLayout. A coloursUsed of 0 stands for the full
// palette of the depth, so a shorter palette has to come with its count.
BmpLayout layout (int width, int height, int bits, std::vector<std::uint8_t> rows,
                  std::vector<std::uint32_t> palette = {}, std::uint32_t coloursUsed = 0)
{
    BmpLayout s;
    s.width = width;
    s.height = height;
    s.bits = static_cast<std::uint16_t> (bits);
    s.rows = std::move (rows);
    s.palette = std::move (palette);
    s.coloursUsed = coloursUsed;
    return s;
}

// Entry 0 is 0x100000 and entry 1 is 0x110203. High entries wrap within 24 bits (255 gives
// 0x1100FD), yet among the 256 none repeats and none is black, so a palette colour cannot be
// mistaken for a pixel that was left black.
std::vector<std::uint32_t> greyRamp (int entries)
{
    std::vector<std::uint32_t> palette;
    for (int i = 0; i < entries; ++i)
        palette.push_back ((0x010203u * static_cast<std::uint32_t> (i) + 0x100000u) & 0xFFFFFFu);
    return palette;
}

// Gives a repeatable colour for a position, with unsigned arithmetic that wraps: (0, 0) gives
// 0x3779B1. The multiplier is odd and the sum stays between 1 and 2^24 for the sizes used here, so
// the low 24 bits are never 0 and a pixel wrongly left black always shows.
std::uint32_t patternColour (int x, int y)
{
    return (static_cast<std::uint32_t> (x * 7 + y * 13 + 1) * 2654435761u) & 0xFFFFFF;
}

/** A bitmap of @p width x @p height (bottom-up) whose pixels follow patternColour or, with a
    palette, index patternColour modulo the palette size. */
DecodeCase patterned (std::string name, int width, int height, int bits)
{
    // 1 bit gives 2 entries and 8 bits give 256. 24 and 32 bits give 0, which below means that the
    // stored value is the colour itself.
    const auto paletteSize = bits <= 8 ? 1 << bits : 0;
    const auto palette = greyRamp (paletteSize);
    std::vector<std::vector<std::uint32_t>> stored;
    std::vector<std::uint32_t> expected (static_cast<std::size_t> (width) *
                                         static_cast<std::size_t> (height));
    for (int r = 0; r < height; ++r)
    {
        std::vector<std::uint32_t> row;
        // Rows are stored bottom first: with a height of 3, stored row 0 is picture row 2.
        const int y = height - 1 - r;
        for (int x = 0; x < width; ++x)
        {
            const auto c = patternColour (x, y);
            // At 32 bits the 0x5A goes into the fourth byte. The expected colour leaves it out, so
            // a decoder that took it for alpha would fail.
            const auto value =
                paletteSize > 0 ? c % static_cast<std::uint32_t> (paletteSize) : c | 0x5A000000u;
            row.push_back (value);
            expected[static_cast<std::size_t> (y) * static_cast<std::size_t> (width) +
                     static_cast<std::size_t> (x)] = paletteSize > 0 ? palette[value] : c;
        }
        stored.push_back (row);
    }
    return {std::move (name), layout (width, height, bits, packRows (bits, stored), palette), width,
            height, expected};
}

std::vector<DecodeCase> smallDecodeCases()
{
    std::vector<DecodeCase> cases;

    // The first stored row is the bottom one; rows of 6 pixel bytes carry 2 of padding.
    cases.push_back ({"Rgb24BottomUp",
                      layout (2, 2, 24, packRows (24, {{red, green}, {blue, white}}, 0xEE)),
                      2,
                      2,
                      {blue, white, red, green}});
    // The same rows with a negative height: the first stored row is now the top one. Padding of
    // 0xEE would show up as a wrong colour if it were read as pixels.
    cases.push_back ({"Rgb24TopDown",
                      layout (2, -2, 24, packRows (24, {{red, green}, {blue, white}}, 0xEE)),
                      2,
                      2,
                      {red, green, blue, white}});
    // 10 pixels of 1 bit: 2 bytes used of a 4-byte row, pixel 0 in the top bit.
    cases.push_back (
        {"Mono10Wide",
         layout (
             10, -2, 1,
             packRows (1, {{1, 0, 0, 0, 0, 0, 0, 0, 0, 1}, {0, 1, 1, 0, 1, 0, 1, 0, 1, 0}}, 0xFF),
             {0x112233, 0xAABBCC}),
         10,
         2,
         {0xAABBCC, 0x112233, 0x112233, 0x112233, 0x112233, 0x112233, 0x112233,
          0x112233, 0x112233, 0xAABBCC, 0x112233, 0xAABBCC, 0xAABBCC, 0x112233,
          0xAABBCC, 0x112233, 0xAABBCC, 0x112233, 0xAABBCC, 0x112233}});
    {
        // Two pixels share a byte, the first in the high half: 15 and 1 make 0xF1.
        const auto palette = greyRamp (16);
        cases.push_back ({"FourBitsHighHalfFirst",
                          layout (3, 1, 4, packRows (4, {{15, 1, 8}}, 0xFF), palette),
                          3,
                          1,
                          {palette[15], palette[1], palette[8]}});
    }
    {
        // 16 palette entries: the rows start at byte 54 + 64 = 118, whatever the offset says.
        auto s = layout (2, 1, 8, packRows (8, {{3, 15}}), greyRamp (16), 16);
        s.pixelOffset = 4000;
        cases.push_back (
            {"PaletteOf16RowsFollowAtByte118", s, 2, 1, {greyRamp (16)[3], greyRamp (16)[15]}});
    }
    cases.push_back ({"Rgb32FourthByteDropped",
                      layout (1, 1, 32, packRows (32, {{0x80302010}})),
                      1,
                      1,
                      {0x302010}});
    // Fourth bytes of 0x00 and 0x7F must not become alpha; pixelsOf() fails on a pixel that is not
    // opaque.
    cases.push_back ({"Rgb32TransparentStillOpaque",
                      layout (2, -1, 32, packRows (32, {{0x00FFFFFF, 0x7F000001}})),
                      2,
                      1,
                      {white, 0x000001}});
    // Indexes past a short palette give black.
    cases.push_back ({"IndexPastShortPalette",
                      layout (4, 1, 8, packRows (8, {{0, 1, 2, 255}}), {red, green}, 2),
                      4,
                      1,
                      {red, green, 0, 0}});
    // One bit can name two entries but only one is stored, so index 1 gives black and the rows
    // start at 54 + 4 = 58.
    cases.push_back ({"MonoWithOneEntry",
                      layout (2, 1, 1, packRows (1, {{0, 1}}), {0x123456}, 1),
                      2,
                      1,
                      {0x123456, 0}});
    {
        // More colours used than the depth allows: the palette is the full 16 entries.
        const auto palette = greyRamp (16);
        cases.push_back ({"ColoursUsedAboveDepth",
                          layout (2, 1, 4, packRows (4, {{15, 0}}), palette, 300),
                          2,
                          1,
                          {palette[15], palette[0]}});
    }
    {
        // Cut after one stored row and 4 bytes: the bottom row whole, one pixel of the middle one.
        auto c = DecodeCase{
            "ShortFileRowsBlack",
            layout (3, 3, 24,
                    packRows (24, {{red, green, blue}, {white, white, white}, {red, red, red}})),
            3,
            3,
            {0, 0, 0, white, 0, 0, red, green, blue}};
        // This makes 70 bytes. The middle row starts at byte 66 and its first pixel takes bytes 66
        // to 68, so it is kept; the second would end at 71, so it and what follows are black.
        c.keepBytes = 54 + 12 + 4;
        cases.push_back (c);
    }
    {
        auto c = DecodeCase{"FileEndsInPalette",
                            layout (2, 2, 8, packRows (8, {{1, 1}, {1, 1}}), greyRamp (256)),
                            2,
                            2,
                            {0, 0, 0, 0}};
        // Leaves 25 of the 256 entries, entry 1 among them, and none of the rows, which would
        // start at byte 1078. The pixels are black because their indexes are missing, not their
        // colour.
        c.keepBytes = 54 + 100;
        cases.push_back (c);
    }
    // A complete header with no pixel data behind it still makes a picture, all black.
    cases.push_back ({"HeaderOnly", layout (2, 2, 24, {}), 2, 2, {0, 0, 0, 0}});
    {
        // A header announcing far more than the file holds: what is there, then black.
        DecodeCase c{"ClaimsMoreThanItHolds",
                     layout (300, -200, 24, {0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0x70}), 300, 200,
                     std::vector<std::uint32_t> (300 * 200, 0)};
        // Colours are stored blue, green, red, so the bytes 10 20 30 read as 0x302010. The seventh
        // byte alone is no whole pixel, so the third pixel stays black. The negative height puts
        // these pixels in the top row.
        c.expected[0] = 0x302010;
        c.expected[1] = 0x605040;
        cases.push_back (c);
    }
    return cases;
}

/** A case by name, built only in the test that needs it: the large ones cost time. */
struct CaseMaker
{
    std::string name;
    std::function<DecodeCase()> make;
};

std::vector<CaseMaker> decodeCases()
{
    std::vector<CaseMaker> makers;
    // Captured by value, because c refers into a temporary vector that is gone once the loop ends.
    for (const auto& c : smallDecodeCases())
        makers.push_back ({c.name, [c] { return c; }});

    // Rows wider than one conversion piece, and files larger than one read block.
    const struct
    {
        const char* name;
        // The odd widths leave rows that end inside a group: 33 one-bit pixels need (33 + 31) / 32
        // = 2 groups, 8 bytes, with a single pixel in the second one; 37 pixels of 4 bits fill 18
        // and a half of 20 bytes.
        int width, height, bits;
    } large[] = {{"Rgb24WideRows", 12000, 2, 24}, {"Rgb32WideRows", 9000, 2, 32},
                 {"MonoWideRow", 140001, 1, 1},   {"Rgb24SeveralBlocks", 301, 300, 24},
                 {"Byte8Patterned", 301, 200, 8}, {"FourBitsOddWidth", 37, 5, 4},
                 {"MonoOddWidth", 33, 3, 1}};
    // The closure copies l, since the array ends with this function. No picture is built until
    // make() is called.
    for (const auto& l : large)
        makers.push_back ({l.name, [l] { return patterned (l.name, l.width, l.height, l.bits); }});
    return makers;
}

// GoogleTest finds this by argument-dependent lookup when it prints a parameter, so it must stay
// in the namespace of CaseMaker. Without it a failure would show the object's raw bytes.
void PrintTo (const CaseMaker& c, std::ostream* out)
{
    *out << c.name;
}

class BmpDecodeTest : public testing::TestWithParam<CaseMaker>
{
};

TEST_P (BmpDecodeTest, DecodesEveryPixel)
{
    const auto c = GetParam().make();
    const auto image = decode (fileOf (c));

    ASSERT_TRUE (image.isValid());
    EXPECT_EQ (image.getFormat(), juce::Image::RGB);
    // A wrong size ends the test here, so the comparison below can index c.expected by the
    // picture's own pixel count.
    ASSERT_EQ (image.getWidth(), c.width);
    ASSERT_EQ (image.getHeight(), c.height);
    const auto pixels = pixelsOf (image);

    // The same through a stream that hands out a few bytes per read.
    const auto bytes = fileOf (c);
    // A stream may return fewer bytes than it was asked for, and the decoder must read on rather
    // than take that for the end of the file.
    test::TrickleInputStream trickle (bytes.data(), bytes.size());
    const auto trickled = decodeBmp (trickle);
    ASSERT_TRUE (trickled.isValid());
    EXPECT_TRUE (pixelsOf (trickled) == pixels);

    // For a small picture a mismatch prints both lists. For a larger one only the number of wrong
    // pixels is given, as a dump of 140001 values would help no one.
    if (pixels.size() <= 64)
        EXPECT_EQ (pixels, c.expected);
    else
    {
        std::size_t wrong = 0;
        for (std::size_t i = 0; i < pixels.size(); ++i)
            wrong += pixels[i] != c.expected[i] ? 1 : 0;
        EXPECT_EQ (wrong, 0u);
    }
}

// Every prefix of the file: nothing before the whole header, then a picture of the header's
// size whose pixels are right where the prefix holds their bytes and black elsewhere.
TEST_P (BmpDecodeTest, EveryTruncationKeepsWhatIsThereAndBlackensTheRest)
{
    const auto c = GetParam().make();
    const auto full = fileOf (c);

    // Small files at every length; large ones around the header, the palette and spread over
    // the rows, which is where the decoder changes what it does.
    std::vector<std::size_t> lengths;
    // The full length is left out here, since DecodesEveryPixel covers it.
    if (full.size() <= 4096)
        for (std::size_t n = 0; n < full.size(); ++n)
            lengths.push_back (n);
    else
    {
        // The index of the first stored pixel's last byte; in a bottom-up file that pixel belongs
        // to the last picture row. For 24 bits it is 56: at length 56 the pixel is still black, at
        // 57 it appears.
        const auto rowsStart = pixelEnd (c.layout, 0, c.layout.height < 0 ? 0 : c.height - 1);
        lengths = {0,
                   53,
                   54,
                   55,
                   56,
                   57,
                   rowsStart - 1,
                   rowsStart,
                   rowsStart + 1,
                   rowsStart + 2,
                   full.size() - 1};
        for (std::size_t i = 1; i < 8; ++i)
            lengths.push_back (full.size() * i / 8);
    }

    for (const auto length : lengths)
    {
        SCOPED_TRACE ("length " + std::to_string (length));
        const std::vector<std::uint8_t> prefix (
            full.begin(), full.begin() + static_cast<std::ptrdiff_t> (length));
        const auto image = decode (prefix);
        // Below 54 bytes the header is incomplete and nothing can be made. From 54 on there is a
        // picture, even with nothing after the header.
        if (length < 54)
        {
            EXPECT_FALSE (image.isValid());
            continue;
        }
        ASSERT_TRUE (image.isValid());
        ASSERT_EQ (image.getWidth(), c.width);
        ASSERT_EQ (image.getHeight(), c.height);

        const auto pixels = pixelsOf (image);
        std::size_t wrong = 0;
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x)
            {
                const auto i = static_cast<std::size_t> (y) * static_cast<std::size_t> (c.width) +
                               static_cast<std::size_t> (x);
                // pixelEnd() gives an index, so a pixel is whole only when the length is greater
                // than it. A pixel with some of its bytes missing counts as absent, and a cut
                // inside the palette leaves every pixel black, because the rows come after it.
                const auto want = pixelEnd (c.layout, x, y) < length ? c.expected[i] : 0u;
                wrong += pixels[i] != want ? 1 : 0;
            }
        EXPECT_EQ (wrong, 0u);
    }
}

// Reduced while it is decoded, whatever the order of the rows and even when the file is cut
// short, the picture is exactly the area average of the whole one, and carries its full size.
TEST_P (BmpDecodeTest, ReducedWhileDecodedEqualsTheAreaAverageOfTheWholePicture)
{
    const auto c = GetParam().make();
    if (c.width < 2 && c.height < 2)
        return; // a single pixel has nothing to reduce
    // 301 x 300 becomes 180 x 120. For 2 x 2 the height works out as 4 / 5 = 0 and is raised to 1.
    // The two axes have different factors, so that mixing them up shows.
    const juce::Point<int> size (std::max (1, c.width * 3 / 5), std::max (1, c.height * 2 / 5));
    const auto full = fileOf (c);

    // The shorter length can fall inside the header: a 2 x 2, 24-bit file of 70 bytes is cut to
    // 46, fewer than the 54 needed.
    for (const auto length : {full.size(), full.size() * 2 / 3})
    {
        SCOPED_TRACE ("length " + std::to_string (length));
        const std::vector<std::uint8_t> bytes (full.begin(),
                                               full.begin() + static_cast<std::ptrdiff_t> (length));
        const auto whole = decode (bytes);
        juce::MemoryInputStream in (bytes.data(), bytes.size(), false);
        int asked = 0;
        const auto reduced = decodeBmp (in, maxPicturePixels,
                                        [&] (int width, int height)
                                        {
                                            // The decoder must ask for the target size once, with
                                            // the picture's full size and a positive height even
                                            // for a top-down file.
                                            ++asked;
                                            EXPECT_EQ (width, c.width);
                                            EXPECT_EQ (height, c.height);
                                            return size;
                                        });
        if (!whole.isValid())
        {
            EXPECT_FALSE (reduced.isValid()); // cut inside the header
            continue;
        }
        EXPECT_EQ (asked, 1);
        ASSERT_TRUE (reduced.isValid());
        EXPECT_EQ (reduced.getFormat(), juce::Image::RGB);
        EXPECT_EQ (fullSizeOf (reduced), juce::Point<int> (c.width, c.height));
        // The reference is the unreduced picture, black parts included, averaged afterwards. The
        // comparison is exact, with no tolerance for rounding.
        EXPECT_EQ (pixelsOf (reduced), pixelsOf (areaAveraged (whole, size.x, size.y)));
    }
}

// The case name becomes part of the test name, so names must be unique and made of letters and
// digits.
INSTANTIATE_TEST_SUITE_P (Bitmaps, BmpDecodeTest, testing::ValuesIn (decodeCases()),
                          [] (const testing::TestParamInfo<CaseMaker>& p) { return p.param.name; });

//==============================================================================
struct RefusalCase
{
    std::string name;
    // Changes the valid starting layout in place, before the file is built from it.
    std::function<void (BmpLayout&)> change;
    PictureFailure reason;
    // Handed to the decoder as its pixel limit. A case sets its own where the default would not
    // bring out the check it is after.
    std::int64_t maxPixels = maxPicturePixels;
};

std::vector<RefusalCase> refusalCases()
{
    // Each starts from a valid 4 x 2, 8-bit bitmap with a full palette and its rows.
    return {
        {"SignatureBA", [] (BmpLayout& s) { s.signature[1] = 'A'; }, PictureFailure::unknownKind},
        {"SignatureSwapped",
         [] (BmpLayout& s)
         {
             s.signature[0] = 'M';
             s.signature[1] = 'B';
         },
         PictureFailure::unknownKind},
        {"OldCoreHeader12", [] (BmpLayout& s) { s.infoHeaderSize = 12; },
         PictureFailure::unsupportedHeader},
        {"Header108", [] (BmpLayout& s) { s.infoHeaderSize = 108; },
         PictureFailure::unsupportedHeader},
        {"Header124", [] (BmpLayout& s) { s.infoHeaderSize = 124; },
         PictureFailure::unsupportedHeader},
        {"RunLength8", [] (BmpLayout& s) { s.compression = 1; },
         PictureFailure::unsupportedCompression},
        {"BitFields", [] (BmpLayout& s) { s.compression = 3; },
         PictureFailure::unsupportedCompression},
        {"Bits0", [] (BmpLayout& s) { s.bits = 0; }, PictureFailure::unsupportedDepth},
        {"Bits2", [] (BmpLayout& s) { s.bits = 2; }, PictureFailure::unsupportedDepth},
        {"Bits16", [] (BmpLayout& s) { s.bits = 16; }, PictureFailure::unsupportedDepth},
        {"Bits64", [] (BmpLayout& s) { s.bits = 64; }, PictureFailure::unsupportedDepth},
        {"Rgb24WithColoursUsed",
         [] (BmpLayout& s)
         {
             s.bits = 24;
             s.coloursUsed = 1;
         },
         PictureFailure::unsupportedDepth},
        {"Rgb32WithColoursUsed",
         [] (BmpLayout& s)
         {
             s.bits = 32;
             s.coloursUsed = 256;
         },
         PictureFailure::unsupportedDepth},
        {"WidthZero", [] (BmpLayout& s) { s.width = 0; }, PictureFailure::noSize},
        {"WidthNegative", [] (BmpLayout& s) { s.width = -4; }, PictureFailure::noSize},
        {"WidthMostNegative", [] (BmpLayout& s) { s.width = INT_MIN; }, PictureFailure::noSize},
        {"HeightZero", [] (BmpLayout& s) { s.height = 0; }, PictureFailure::noSize},
        // Without a limit to fall back on, only the header check stands between INT_MIN and a
        // negated height that does not fit.
        {"HeightMostNegative",
         [] (BmpLayout& s)
         {
             s.width = 1;
             s.height = INT_MIN;
         },
         PictureFailure::noSize, INT64_MAX},
        {"HugeBothWays",
         [] (BmpLayout& s)
         {
             // The product is about 4.6e18, which fits in 64 bits; in 32 bits it would wrap to 1
             // and pass the limit.
             s.width = INT_MAX;
             s.height = INT_MAX;
         },
         PictureFailure::tooManyPixels},
        {"HugeTopDown",
         [] (BmpLayout& s)
         {
             // Unlike INT_MIN, -INT_MAX can be negated in an int, so this height is a valid one
             // and the pixel count has to refuse it.
             s.width = INT_MAX;
             s.height = -INT_MAX;
         },
         PictureFailure::tooManyPixels},
        {"OnePixelPastLimitWide",
         [] (BmpLayout& s)
         {
             s.width = (1 << 28) + 1;
             s.height = 1;
         },
         PictureFailure::tooManyPixels},
        {"OneRowPastLimitSquare",
         [] (BmpLayout& s)
         {
             // 16384 x 16384 is 2^28 pixels, and the extra row adds another 16384.
             s.width = 16384;
             s.height = -16385;
         },
         PictureFailure::tooManyPixels},
        {"Rgb32PastLimit",
         [] (BmpLayout& s)
         {
             s.bits = 32;
             s.palette.clear();
             s.width = 1 << 15;
             s.height = 1 << 14;
         },
         PictureFailure::tooManyPixels},
        {"PastGivenLimit", [] (BmpLayout&) {}, PictureFailure::tooManyPixels, 7},
        {"PastGivenLimitTopDown", [] (BmpLayout& s) { s.height = -2; },
         PictureFailure::tooManyPixels, 7},
    };
}

void PrintTo (const RefusalCase& c, std::ostream* out)
{
    *out << c.name;
}

class BmpRefusalTest : public testing::TestWithParam<RefusalCase>
{
};

TEST_P (BmpRefusalTest, RefusedAtEveryLength)
{
    // Four pixels of 8 bits fill a 4-byte row without padding, so the unchanged layout makes 54 +
    // 1024 + 8 = 1086 bytes.
    auto s = layout (4, 2, 8, packRows (8, {{1, 2, 3, 4}, {5, 6, 7, 8}}), greyRamp (256));
    GetParam().change (s);
    const auto full = buildBmp (s);

    // The full length is included. The expected reason is the same from 54 bytes on, so the
    // refusal must not depend on the palette or the rows being there.
    for (std::size_t length = 0; length <= full.size(); ++length)
    {
        const std::vector<std::uint8_t> prefix (
            full.begin(), full.begin() + static_cast<std::ptrdiff_t> (length));
        juce::MemoryInputStream stream (prefix.data(), prefix.size(), false);
        auto why = PictureFailure::none;
        EXPECT_FALSE (decodeBmp (stream, GetParam().maxPixels, nullptr, &why).isValid())
            << "length " << length;
        // The whole header decides; a file that ends before it says so.
        EXPECT_EQ (why, length < 54 ? PictureFailure::headerTooShort : GetParam().reason)
            << "length " << length;
    }
}

INSTANTIATE_TEST_SUITE_P (Headers, BmpRefusalTest, testing::ValuesIn (refusalCases()),
                          [] (const testing::TestParamInfo<RefusalCase>& p)
                          { return p.param.name; });

TEST (BmpDecoder, PictureOfExactlyTheLimitIsMade)
{
    // 4 x 2 is 8 pixels against a limit of 8: the limit itself is allowed, while the refusal cases
    // use 7. Both signs are tried, because a signed area of -8 would slip under any positive
    // limit.
    for (const auto height : {2, -2})
    {
        const auto image = decode (buildBmp (layout (4, height, 24, {})), 8);
        ASSERT_TRUE (image.isValid());
        EXPECT_EQ (image.getWidth() * image.getHeight(), 8);
    }
}

//==============================================================================
TEST (BmpDecoder, LoadsFromFileAsFromStream)
{
    const auto bytes = buildBmp (layout (2, 2, 24, packRows (24, {{red, green}, {blue, white}})));
    // The file is deleted when temp goes out of scope, so it must live until the picture has been
    // loaded.
    juce::TemporaryFile temp (".bmp");
    ASSERT_TRUE (temp.getFile().replaceWithData (bytes.data(), bytes.size()));

    const auto image = loadBmpImage (temp.getFile());
    ASSERT_TRUE (image.isValid());
    EXPECT_EQ (pixelsOf (image), (std::vector<std::uint32_t>{blue, white, red, green}));
}

TEST (BmpDecoder, FileThatCannotBeOpenedGivesNothing)
{
    // A name not in use in the temporary folder, so that opening it must fail.
    const auto missing = juce::File::getSpecialLocation (juce::File::tempDirectory)
                             .getNonexistentChildFile ("brevane-missing", ".bmp");
    auto why = PictureFailure::none;
    EXPECT_FALSE (loadBmpImage (missing, nullptr, &why).isValid());
    EXPECT_EQ (why, PictureFailure::unreadable);
    // A directory exists but cannot be read as a picture file. This call also leaves out the
    // failure pointer, so the refusal has to work without one.
    EXPECT_FALSE (
        loadBmpImage (juce::File::getSpecialLocation (juce::File::tempDirectory)).isValid());
}

} // namespace
} // namespace brevane

/*
 * Checks decodePng against three references: the framework's own PNG decoder, block means computed
 * from the source picture, and the same picture stored without interlacing. Damaged streams are
 * tested for the reason they report instead, since they have no picture to compare. The streams
 * are made in memory, and most comparisons run through decoded() and then expectSamePixels(). The
 * last parameterised test writes its streams to files and loads them through ImageLoader, so it
 * also covers the device picture and the preview.
 */
#include "image/decoders/PngDecoder.h"
#include "image/geometry/PictureSize.h"

#include "helpers/PngBuilder.h"
#include "image/PictureTestSupport.h"

#include <gtest/gtest.h>

#include <png.h>

namespace brevane
{
namespace
{
using test::pngOfKind;

// With the default reducedSize of 0 x 0 the picture comes out at its full size, which the
// comparison with the framework's decoder depends on.
juce::Image decoded (const juce::MemoryBlock& bytes, juce::Point<int> reducedSize = {})
{
    return decodePng (static_cast<const std::uint8_t*> (bytes.getData()), bytes.getSize(),
                      reducedSize);
}

// The ASSERT macros leave only this function, so the calling test goes on after a mismatch.
// Validity and bounds are settled before the loop so that no pixel is looked up outside either
// picture, and the loop ends at the first pixel that differs.
void expectSamePixels (const juce::Image& ours, const juce::Image& framework)
{
    ASSERT_TRUE (ours.isValid());
    // An opaque picture can give equal ARGB values in both RGB and ARGB format, so the pixel loop
    // alone would not notice a wrong format.
    ASSERT_EQ (ours.getFormat(), framework.getFormat());
    ASSERT_EQ (ours.getBounds(), framework.getBounds());
    for (int y = 0; y < ours.getHeight(); ++y)
        for (int x = 0; x < ours.getWidth(); ++x)
            ASSERT_EQ (ours.getPixelAt (x, y).getARGB(), framework.getPixelAt (x, y).getARGB())
                << x << ',' << y;
}

struct KindCase
{
    const char* label;
    int colourType;
    int bitDepth;
    bool interlaced;
    bool transparency;
};

// GoogleTest prints the parameter of a failed case through this operator, which it finds because
// it shares the namespace of KindCase.
std::ostream& operator<< (std::ostream& out, const KindCase& c)
{
    return out << c.label;
}

class PngKinds : public testing::TestWithParam<KindCase>
{
};

// Whatever the kind of PNG, the picture is the one the framework's decoder makes.
TEST_P (PngKinds, DecodeAsTheFrameworkDoes)
{
    const auto& c = GetParam();
    // The odd size leaves rows that end inside a byte: 23 pixels of 1 bit take 3 bytes with one
    // bit spare, and 23 of 4 bits take 12 bytes with half a byte spare.
    const auto bytes = pngOfKind (23, 17, c.colourType, c.bitDepth, c.interlaced, c.transparency);
    expectSamePixels (decoded (bytes),
                      juce::ImageFileFormat::loadFrom (bytes.getData(), bytes.getSize()));
}

INSTANTIATE_TEST_SUITE_P (
    Kinds, PngKinds,
    testing::Values (KindCase{"rgb8", PNG_COLOR_TYPE_RGB, 8, false, false},
                     KindCase{"rgba8", PNG_COLOR_TYPE_RGB_ALPHA, 8, false, false},
                     KindCase{"rgb16", PNG_COLOR_TYPE_RGB, 16, false, false},
                     KindCase{"rgba16", PNG_COLOR_TYPE_RGB_ALPHA, 16, false, false},
                     KindCase{"gray8", PNG_COLOR_TYPE_GRAY, 8, false, false},
                     KindCase{"gray1", PNG_COLOR_TYPE_GRAY, 1, false, false},
                     KindCase{"grayAlpha8", PNG_COLOR_TYPE_GRAY_ALPHA, 8, false, false},
                     KindCase{"palette4", PNG_COLOR_TYPE_PALETTE, 4, false, false},
                     KindCase{"palette4Transparent", PNG_COLOR_TYPE_PALETTE, 4, false, true},
                     KindCase{"rgb8Interlaced", PNG_COLOR_TYPE_RGB, 8, true, false},
                     KindCase{"rgba8Interlaced", PNG_COLOR_TYPE_RGB_ALPHA, 8, true, false}));

// The framework's decoder crashes the process on these; ours gives an empty picture.
TEST (PngDecoder, CorruptOrTruncatedStreamFailsCleanly)
{
    const auto whole = test::pngBytes (test::detailedPicture (64, 48));
    const auto* data = static_cast<const std::uint8_t*> (whole.getData());

    // The cuts fall after the 8-byte signature, 7 bytes past the end of the header chunk (8 + 25 =
    // 33), halfway, and one byte before the end of the chunk that precedes the 12-byte IEND.
    for (std::size_t length :
         {std::size_t{8}, std::size_t{40}, whole.getSize() / 2, whole.getSize() - 13})
    {
        // Reset for each length, so a reason left by the previous cut cannot satisfy the check.
        auto why = PictureFailure::none;
        EXPECT_FALSE (decodePng (data, length, {}, &why).isValid()) << length;
        EXPECT_EQ (why, PictureFailure::truncated) << length;
    }

    juce::MemoryBlock corrupt (whole);
    // The length stays whole while 30 bytes change, so the expected reason is corruptData and not
    // truncated.
    for (std::size_t i = 60; i < 90; ++i)
        static_cast<std::uint8_t*> (corrupt.getData())[i] ^= 0x5a;
    auto why = PictureFailure::none;
    EXPECT_FALSE (decodePng (static_cast<const std::uint8_t*> (corrupt.getData()),
                             corrupt.getSize(), {}, &why)
                      .isValid());
    EXPECT_EQ (why, PictureFailure::corruptData);
}

TEST (PngDecoder, ReducedDecodeAveragesRowsAndKeepsTheFullSize)
{
    const auto source = test::detailedPicture (400, 300);
    const auto bytes = test::pngBytes (source);
    const auto reduced = decoded (bytes, {100, 75});
    ASSERT_EQ (reduced.getBounds(), juce::Rectangle<int> (100, 75));
    EXPECT_EQ (fullSizeOf (reduced), juce::Point<int> (400, 300));
    // Each new pixel is the mean of a 4 x 4 block.
    for (auto [x, y] : {std::pair{0, 0}, std::pair{37, 21}, std::pair{99, 74}})
    {
        int sum = 0;
        for (int dy = 0; dy < 4; ++dy)
            for (int dx = 0; dx < 4; ++dx)
                sum += source.getPixelAt (4 * x + dx, 4 * y + dy).getGreen();
        // A mean rounded to a whole number is off by at most 0.5. At 0,0 the greens of a row are
        // 0, 0, 1, 1, so the sum is 8 and the mean 0.5, and both 0 and 1 pass.
        EXPECT_NEAR (reduced.getPixelAt (x, y).getGreen(), sum / 16.0, 0.51) << x << ',' << y;
    }
}

//==============================================================================
struct InterlaceCase
{
    int width;
    int height;
    int colourType;
    int bitDepth;
    bool transparency;
};

void PrintTo (const InterlaceCase& c, std::ostream* out)
{
    *out << c.width << 'x' << c.height << " type " << c.colourType << " depth " << c.bitDepth
         << (c.transparency ? " with tRNS" : "");
}

class InterlacedPng : public testing::TestWithParam<InterlaceCase>
{
protected:
    juce::MemoryBlock bytes (bool interlaced) const
    {
        // Two calls within one test differ only in the interlaced flag, so both streams describe
        // the same picture.
        const auto& c = GetParam();
        return pngOfKind (c.width, c.height, c.colourType, c.bitDepth, interlaced, c.transparency);
    }
};

// Every pass puts its pixels where they belong, whole or reduced while decoded (where no row is
// ever complete before the last pass), so the picture is the one stored without interlacing.
TEST_P (InterlacedPng, DecodesToThePictureStoredWithoutInterlacing)
{
    const auto& c = GetParam();
    const auto interlaced = bytes (true);
    const auto plain = bytes (false);
    expectSamePixels (decoded (interlaced), decoded (plain));
    for (const auto size : {juce::Point<int> (c.width / 2, c.height / 3), juce::Point<int> (1, 1),
                            juce::Point<int> (c.width, c.height - 1)})
    {
        // Integer division can give a side of 0: a 1 x 9 picture yields 0 x 3, which is skipped,
        // then 1 x 1 and 1 x 8.
        if (size.x < 1 || size.y < 1)
            continue;
        SCOPED_TRACE (size.toString());
        const auto reduced = decoded (interlaced, size);
        expectSamePixels (reduced, decoded (plain, size));
        EXPECT_EQ (fullSizeOf (reduced), juce::Point<int> (c.width, c.height));
    }
}

// Through the tool's load, the device picture's bytes and the preview are those of the same
// picture stored without interlacing.
TEST_P (InterlacedPng, GivesTheDeviceAndPreviewPicturesOfThePictureWithoutInterlacing)
{
    // Declared before the loader, so the folder is deleted only after the loader is gone.
    test::ScratchFolder scratch;
    ImageLoader loader;
    const auto interlaced = test::loadAsTheTool (
        loader, scratch.write ("interlaced.png", bytes (true)).getFullPathName());
    const auto plain =
        test::loadAsTheTool (loader, scratch.write ("plain.png", bytes (false)).getFullPathName());
    // Both loads must succeed first, as two that failed alike could otherwise have equal payloads.
    ASSERT_EQ (interlaced.result.outcome, LoadOutcome::ok);
    ASSERT_EQ (plain.result.outcome, LoadOutcome::ok);
    ASSERT_EQ (interlaced.command->length, plain.command->length);
    EXPECT_EQ (interlaced.command->payload, plain.command->payload);
    expectSamePixels (interlaced.result.preview, plain.result.preview);
}

// With 1 x 1 only the first pass holds a pixel; a width of 1 empties the passes that start right
// of column 0, and a height of 1 those that start below row 0.
INSTANTIATE_TEST_SUITE_P (
    Shapes, InterlacedPng,
    testing::Values (
        // Pictures so small or so narrow that some of the seven passes are empty.
        InterlaceCase{1, 1, PNG_COLOR_TYPE_RGB, 8, false},
        InterlaceCase{3, 5, PNG_COLOR_TYPE_RGB, 8, false},
        InterlaceCase{1, 9, PNG_COLOR_TYPE_RGB_ALPHA, 8, false},
        InterlaceCase{9, 1, PNG_COLOR_TYPE_GRAY, 16, false},
        InterlaceCase{4, 4, PNG_COLOR_TYPE_PALETTE, 4, true},
        InterlaceCase{13, 11, PNG_COLOR_TYPE_GRAY_ALPHA, 8, false},
        // Large enough for the loader to reduce them while they are decoded.
        InterlaceCase{1003, 701, PNG_COLOR_TYPE_RGB, 8, false},
        InterlaceCase{2001, 37, PNG_COLOR_TYPE_RGB_ALPHA, 8, false},
        InterlaceCase{250, 1100, PNG_COLOR_TYPE_PALETTE, 8, true}));

} // namespace
} // namespace brevane

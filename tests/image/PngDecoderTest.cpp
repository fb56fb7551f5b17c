#include "image/PngDecoder.h"
#include "image/PictureSize.h"

#include "helpers/PngBuilder.h"
#include "image/PictureTestSupport.h"

#include <gtest/gtest.h>

#include <png.h>

namespace brevane
{
namespace
{
using test::pngOfKind;

juce::Image decoded (const juce::MemoryBlock& bytes, juce::Point<int> reducedSize = {})
{
    return decodePng (static_cast<const std::uint8_t*> (bytes.getData()), bytes.getSize(),
                      reducedSize);
}

void expectSamePixels (const juce::Image& ours, const juce::Image& framework)
{
    ASSERT_TRUE (ours.isValid());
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

    for (std::size_t length :
         {std::size_t{8}, std::size_t{40}, whole.getSize() / 2, whole.getSize() - 13})
    {
        auto why = PictureFailure::none;
        EXPECT_FALSE (decodePng (data, length, {}, &why).isValid()) << length;
        EXPECT_EQ (why, PictureFailure::truncated) << length;
    }

    juce::MemoryBlock corrupt (whole);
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
        EXPECT_NEAR (reduced.getPixelAt (x, y).getGreen(), sum / 16.0, 0.51) << x << ',' << y;
    }

    // Interlaced streams are decoded whole.
    const auto interlaced = pngOfKind (40, 30, PNG_COLOR_TYPE_RGB, 8, true);
    EXPECT_EQ (decoded (interlaced, {10, 10}).getWidth(), 40);
}

} // namespace
} // namespace brevane

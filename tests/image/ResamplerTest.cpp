#include "image/geometry/Resampler.h"

#include "image/PictureTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <random>
#include <vector>

namespace brevane
{
namespace
{
struct RatioCase
{
    int width;
    int height;
    int newWidth;
    int newHeight;
};

void PrintTo (const RatioCase& c, std::ostream* out)
{
    *out << c.width << 'x' << c.height << " to " << c.newWidth << 'x' << c.newHeight;
}

class AreaAveraging : public testing::TestWithParam<RatioCase>
{
};

TEST_P (AreaAveraging, FlatPictureStaysExactlyFlat)
{
    const auto& c = GetParam();
    for (auto format : {juce::Image::RGB, juce::Image::ARGB})
    {
        juce::Image flat (format, c.width, c.height, false);
        flat.clear (flat.getBounds(), juce::Colour (0xff3c82c8));
        const auto small = areaAveraged (flat, c.newWidth, c.newHeight);
        ASSERT_EQ (small.getBounds(), juce::Rectangle<int> (c.newWidth, c.newHeight));
        for (int y = 0; y < c.newHeight; ++y)
            for (int x = 0; x < c.newWidth; ++x)
                ASSERT_EQ (small.getPixelAt (x, y), juce::Colour (0xff3c82c8)) << x << ',' << y;
    }
}

// A picture whose left half is black and right half white keeps its edge in the middle: the
// new picture covers the old one exactly, without a shift.
TEST_P (AreaAveraging, EdgeStaysWhereItWas)
{
    const auto& c = GetParam();
    juce::Image halves (juce::Image::RGB, c.width, c.height, true);
    halves.clear ({c.width / 2, 0, c.width - c.width / 2, c.height}, juce::Colours::white);
    const auto small = areaAveraged (halves, c.newWidth, c.newHeight);

    const double edge = static_cast<double> (c.width / 2) * c.newWidth / c.width;
    for (int x = 0; x < c.newWidth; ++x)
    {
        const double covered = juce::jlimit (0.0, 1.0, (x + 1) - edge); // white share
        EXPECT_NEAR (small.getPixelAt (x, c.newHeight / 2).getRed(), 255.0 * covered, 1.5) << x;
    }
}

// Rows added in any order (interlaced, bottom-up, rows of zeros given as null) make the same
// picture to the bit as rows added top to bottom.
TEST_P (AreaAveraging, RowsInAnyOrderMakeTheSamePicture)
{
    const auto& c = GetParam();
    for (auto format : {juce::Image::RGB, juce::Image::ARGB})
    {
        auto source = test::detailedPicture (c.width, c.height).convertedToFormat (format);
        source.clear ({0, c.height / 3, c.width, 1}, juce::Colours::transparentBlack);
        const auto inOrder = areaAveraged (source, c.newWidth, c.newHeight);

        std::vector<int> order;
        for (int y = c.height - 1; y >= 0; --y)
            order.push_back (y);
        for (int pass = 0; pass < 2; ++pass)
        {
            juce::Image result (format, c.newWidth, c.newHeight, true);
            {
                const juce::Image::BitmapData src (source, juce::Image::BitmapData::readOnly);
                AreaAverager averager (c.width, c.height, result);
                for (const int y : order)
                    averager.addRowAt (y, y == c.height / 3 ? nullptr : src.getLinePointer (y));
            }
            for (int y = 0; y < c.newHeight; ++y)
                for (int x = 0; x < c.newWidth; ++x)
                    ASSERT_EQ (result.getPixelAt (x, y), inOrder.getPixelAt (x, y))
                        << x << ',' << y << " pass " << pass;
            std::mt19937 shuffle (7);
            std::shuffle (order.begin(), order.end(), shuffle);
        }
    }
}

// The seven passes of an interlaced picture, each pixel added alone at its place, make the same
// picture to the bit as whole rows added top to bottom.
TEST_P (AreaAveraging, PixelsOfInterlacingPassesMakeTheSamePicture)
{
    const auto& c = GetParam();
    struct Pass
    {
        int x0, dx, y0, dy;
    };
    static constexpr Pass adam7[] = {{0, 8, 0, 8}, {4, 8, 0, 8}, {0, 4, 4, 8}, {2, 4, 0, 4},
                                     {0, 2, 2, 4}, {1, 2, 0, 2}, {0, 1, 1, 2}};
    for (auto format : {juce::Image::RGB, juce::Image::ARGB})
    {
        const auto source = test::detailedPicture (c.width, c.height).convertedToFormat (format);
        const auto inOrder = areaAveraged (source, c.newWidth, c.newHeight);

        juce::Image result (format, c.newWidth, c.newHeight, true);
        {
            const juce::Image::BitmapData src (source, juce::Image::BitmapData::readOnly);
            AreaAverager averager (c.width, c.height, result);
            std::vector<juce::uint8> pass;
            for (const auto& p : adam7)
                for (int y = p.y0; y < c.height; y += p.dy)
                {
                    pass.clear();
                    for (int x = p.x0; x < c.width; x += p.dx)
                        pass.insert (pass.end(), src.getPixelPointer (x, y),
                                     src.getPixelPointer (x, y) + src.pixelStride);
                    const auto count = static_cast<int> (pass.size()) / src.pixelStride;
                    if (count > 0)
                        averager.addPixelsAt (y, p.x0, p.dx, count, pass.data());
                }
        }
        for (int y = 0; y < c.newHeight; ++y)
            for (int x = 0; x < c.newWidth; ++x)
                ASSERT_EQ (result.getPixelAt (x, y), inOrder.getPixelAt (x, y)) << x << ',' << y;
    }
}

INSTANTIATE_TEST_SUITE_P (Ratios, AreaAveraging,
                          testing::Values (RatioCase{64, 48, 64, 48}, RatioCase{64, 48, 32, 24},
                                           RatioCase{100, 70, 33, 17}, RatioCase{1000, 3, 7, 2},
                                           RatioCase{97, 89, 96, 88}, RatioCase{5, 5, 1, 1}));

TEST (AreaAveraging, FineStripesBecomeTheirMeanInsteadOfAliasing)
{
    juce::Image stripes (juce::Image::RGB, 999, 30, false);
    for (int x = 0; x < 999; ++x)
        stripes.clear ({x, 0, 1, 30}, x % 2 == 0 ? juce::Colours::white : juce::Colours::black);
    const auto small = areaAveraged (stripes, 37, 3);
    for (int x = 0; x < 37; ++x)
        EXPECT_NEAR (small.getPixelAt (x, 1).getRed(), 127.5, 6.0) << x;
}

// Enlarged or reduced, a flat picture stays flat: the framework's filter covers the last column
// a little short of whole, and what shows through there is the same in every row, never memory
// the new picture left unwritten (which the sanitizer build's allocator fills with 0xbe).
TEST (Resampling, NothingOfTheNewPictureComesFromUnwrittenMemory)
{
    const juce::Colour colour (0xff3c82c8);
    for (auto format : {juce::Image::RGB, juce::Image::ARGB})
        for (const auto& [width, height, newWidth, newHeight] : {std::array{8, 8, 240, 240},
                                                                 {1, 1, 240, 240},
                                                                 {100, 3, 240, 7},
                                                                 {5, 9, 9, 240},
                                                                 {1000, 800, 700, 560},
                                                                 {343, 241, 240, 168}})
        {
            SCOPED_TRACE (juce::String (width) + "x" + juce::String (height) + " to " +
                          juce::String (newWidth) + "x" + juce::String (newHeight) +
                          (format == juce::Image::RGB ? " RGB" : " ARGB"));
            juce::Image flat (format, width, height, false);
            flat.clear (flat.getBounds(), colour);
            const auto resized = resampled (flat, newWidth, newHeight);
            ASSERT_EQ (resized.getBounds(), juce::Rectangle<int> (newWidth, newHeight));
            const auto edge = resized.getPixelAt (newWidth - 1, 0);
            EXPECT_TRUE (test::isNear (edge, colour, 3)) << edge.toDisplayString (true);
            int wrong = 0;
            for (int y = 0; y < newHeight; ++y)
                for (int x = 0; x < newWidth; ++x)
                    wrong +=
                        resized.getPixelAt (x, y) != (x == newWidth - 1 ? edge : colour) ? 1 : 0;
            EXPECT_EQ (wrong, 0);
        }
}

TEST (AreaAveraging, EmptyInputsGiveAnEmptyPicture)
{
    EXPECT_FALSE (areaAveraged (juce::Image(), 10, 10).isValid());
    EXPECT_FALSE (areaAveraged (test::quadrantPicture (10, 10), 0, 5).isValid());
}

// The last column of a resampled opaque picture is covered only nearly in full; whatever shows
// through there must be the same every time, not what the memory happened to hold, so a flat
// picture keeps rows that are all alike.
TEST (Resampling, OpaquePictureComesOutTheSameWhateverTheMemoryHeld)
{
    for (const auto& [from, to] : {std::pair{juce::Point (900, 1200), juce::Point (180, 240)},
                                   std::pair{juce::Point (1, 1), juce::Point (240, 240)},
                                   std::pair{juce::Point (300, 200), juce::Point (210, 140)}})
    {
        SCOPED_TRACE (from.toString() + " to " + to.toString());
        juce::Image flat (juce::Image::RGB, from.x, from.y, false);
        flat.clear (flat.getBounds(), juce::Colours::white);
        const auto result = resampled (flat, to.x, to.y);
        ASSERT_EQ (result.getBounds(), juce::Rectangle<int> (to.x, to.y));
        for (int y = 1; y < to.y; ++y)
            for (int x = 0; x < to.x; ++x)
                ASSERT_EQ (result.getPixelAt (x, y), result.getPixelAt (x, 0)) << x << ',' << y;
        EXPECT_EQ (resampled (flat, to.x, to.y).getPixelAt (to.x - 1, to.y - 1),
                   result.getPixelAt (to.x - 1, to.y - 1));
    }
}

} // namespace
} // namespace brevane

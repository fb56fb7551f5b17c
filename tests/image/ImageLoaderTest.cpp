#include "image/ImageLoader.h"
#include "image/PictureSize.h"

#include "image/PictureTestSupport.h"

#include <gtest/gtest.h>

namespace brevane
{
namespace
{
using test::ScratchFolder;

/** A 300 x 200 photograph taken with the camera on its side (EXIF orientation 6). */
juce::MemoryBlock turnedJpegBytes()
{
    return test::jpegWithOrientation (test::detailedPicture (300, 200), 6);
}

//==============================================================================
enum class Content
{
    png,
    jpegTurned, // EXIF orientation 6
    gif,
    bmp,
    text,
};

struct ContentCase
{
    Content content;
    const char* name;
    LoadOutcome outcome;
    int width;
    int height;
    float rotation;
};

juce::MemoryBlock bytesOf (Content content)
{
    switch (content)
    {
        case Content::png:
            return test::pngBytes (test::quadrantPicture (7, 5));
        case Content::jpegTurned:
            return turnedJpegBytes();
        case Content::gif:
            return test::redGifBytes();
        case Content::bmp:
            return test::smallBmpBytes();
        case Content::text:
            break;
    }
    return {"just some words, not a picture at all\n", 38};
}

class DecodingByContent : public testing::TestWithParam<ContentCase>
{
};

// The framework's decoders pick the format by the first bytes, whatever the name says; only
// the orientation depends on the name.
TEST_P (DecodingByContent, DecoderFollowsContentAndOrientationFollowsName)
{
    const auto& c = GetParam();
    ScratchFolder scratch;
    const auto file = scratch.write (c.name, bytesOf (c.content));

    // Both ways of loading run the same sequence.
    for (bool onLoaderThread : {true, false})
    {
        ImageLoader loader;
        const auto path = file.getFullPathName();
        ASSERT_EQ (onLoaderThread ? loader.load (path) : loader.loadOnCallingThread (path),
                   c.outcome);
        if (c.outcome != LoadOutcome::ok)
            continue;
        EXPECT_EQ (loader.image.getWidth(), c.width);
        EXPECT_EQ (loader.image.getHeight(), c.height);
        EXPECT_EQ (loader.orientation.rotation, c.rotation);
        EXPECT_FALSE (loader.orientation.mirrored);
    }
}

INSTANTIATE_TEST_SUITE_P (
    Files, DecodingByContent,
    testing::Values (ContentCase{Content::png, "a.png", LoadOutcome::ok, 7, 5, 0.0f},
                     ContentCase{Content::png, "a.gif", LoadOutcome::ok, 7, 5, 0.0f},
                     ContentCase{Content::png, "a.jpg", LoadOutcome::ok, 7, 5, 0.0f},
                     ContentCase{Content::jpegTurned, "a.jpg", LoadOutcome::ok, 300, 200, 90.0f},
                     ContentCase{Content::jpegTurned, "a.JPEG", LoadOutcome::ok, 300, 200, 90.0f},
                     ContentCase{Content::jpegTurned, "a.png", LoadOutcome::ok, 300, 200, 0.0f},
                     ContentCase{Content::gif, "a.gif", LoadOutcome::ok, 1, 1, 0.0f},
                     ContentCase{Content::bmp, "a.png", LoadOutcome::openFailed, 0, 0, 0.0f},
                     ContentCase{Content::text, "a.png", LoadOutcome::openFailed, 0, 0, 0.0f},
                     ContentCase{Content::text, "a.jpg", LoadOutcome::openFailed, 0, 0, 0.0f}));

TEST (ImageLoader, GifPixelsAreDecoded)
{
    ScratchFolder scratch;
    ImageLoader loader;
    ASSERT_EQ (loader.load (scratch.write ("red.gif", test::redGifBytes()).getFullPathName()),
               LoadOutcome::ok);
    EXPECT_EQ (loader.image.getPixelAt (0, 0).withAlpha (1.0f), juce::Colours::red);
}

TEST (ImageLoader, OrientationOfOneJpegNeverReachesTheNextFile)
{
    ScratchFolder scratch;
    const auto turned = scratch.write ("turned.jpg", turnedJpegBytes());
    const auto plain = scratch.write ("plain.png", bytesOf (Content::png));

    ImageLoader loader;
    ASSERT_EQ (loader.load (turned.getFullPathName()), LoadOutcome::ok);
    EXPECT_EQ (loader.orientation.rotation, 90.0f);
    ASSERT_EQ (loader.load (plain.getFullPathName()), LoadOutcome::ok);
    EXPECT_EQ (loader.orientation.rotation, 0.0f);
    EXPECT_FALSE (loader.orientation.mirrored);
    EXPECT_EQ (loader.extension, "png");
}

TEST (ImageLoader, MissingFileFailsToOpen)
{
    ImageLoader loader;
    EXPECT_EQ (loader.load ("/nonexistent/folder/picture.png"), LoadOutcome::openFailed);
    EXPECT_EQ (loader.load ("/nonexistent/folder/picture.jpg"), LoadOutcome::openFailed);
}

//==============================================================================
TEST (ImageLoaderFit, LargeJpegDecodesReducedButKeepsItsFullSize)
{
    ScratchFolder scratch;
    const auto file =
        scratch.write ("large.jpg", test::jpegBytes (test::detailedPicture (2000, 1000)));

    ImageLoader whole;
    ASSERT_EQ (whole.load (file.getFullPathName()), LoadOutcome::ok);
    EXPECT_EQ (whole.image.getWidth(), 2000);
    EXPECT_EQ (fullSizeOf (whole.image), juce::Point<int> (2000, 1000));

    ImageLoader reduced;
    reduced.setFitSize (240, 240);
    ASSERT_EQ (reduced.load (file.getFullPathName()), LoadOutcome::ok);
    // Fitted 240 x 120; a quarter scale (500 x 250) is the smallest with twice that.
    EXPECT_EQ (reduced.image.getWidth(), 500);
    EXPECT_EQ (reduced.image.getHeight(), 250);
    EXPECT_EQ (fullSizeOf (reduced.image), juce::Point<int> (2000, 1000));
}

TEST (ImageLoaderFit, SmallJpegDecodesWhole)
{
    ScratchFolder scratch;
    const auto file =
        scratch.write ("small.jpg", test::jpegBytes (test::detailedPicture (300, 200)));

    ImageLoader loader;
    loader.setFitSize (240, 240);
    ASSERT_EQ (loader.load (file.getFullPathName()), LoadOutcome::ok);
    EXPECT_EQ (loader.image.getWidth(), 300);
    EXPECT_EQ (fullSizeOf (loader.image), juce::Point<int> (300, 200));
}

} // namespace
} // namespace brevane

#include "image/load/ImageLoader.h"
#include "image/acceptance/FileAcceptance.h"
#include "image/geometry/PictureSize.h"

#include "image/PictureTestSupport.h"

#include <gtest/gtest.h>

#include <string>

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

void PrintTo (const ContentCase& c, std::ostream* out)
{
    const char* const contents[] = {"png", "turned jpeg", "gif", "bmp", "text"};
    *out << contents[static_cast<int> (c.content)] << " named " << c.name;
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
    const auto bytes = bytesOf (c.content);
    const auto file = scratch.write (c.name, bytes);

    // Every way of loading runs the same sequence: on the loader's thread, on the calling one,
    // and from the file's bytes in memory.
    for (const auto way : {"thread", "calling thread", "memory"})
    {
        SCOPED_TRACE (way);
        ImageLoader loader;
        const auto path = file.getFullPathName();
        auto why = PictureFailure::none;
        const auto outcome = way == std::string ("thread") ? loader.load (path, &why)
                             : way == std::string ("calling thread")
                                 ? loader.loadOnCallingThread (path, &why)
                                 : loader.loadFromMemory (bytes.getData(), bytes.getSize(),
                                                          fileExtensionOf (path), &why);
        ASSERT_EQ (outcome, c.outcome);
        if (c.outcome != LoadOutcome::ok)
        {
            // The header sniff finds neither a bitmap's nor a text's kind by content.
            EXPECT_EQ (why, PictureFailure::unknownKind);
            continue;
        }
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

// The file is read a part at a time and its orientation looked for in its first MiB, where the
// EXIF data of a photograph is: a file of several MiB is turned as a small one is, and an EXIF
// segment put after a MiB of other segments is not read.
TEST (ImageLoader, OrientationIsReadFromTheFrontOfALargeFile)
{
    ScratchFolder scratch;
    const auto large = test::jpegWithOrientation (test::noisePicture (2000, 1500), 6);
    ASSERT_GT (large.getSize(), std::size_t{ImageLoader::orientationBytes} * 2);
    ImageLoader loader;
    ASSERT_EQ (loader.load (scratch.write ("large.jpg", large).getFullPathName()), LoadOutcome::ok);
    EXPECT_EQ (loader.orientation.rotation, 90.0f);

    std::vector<std::pair<std::uint8_t, std::vector<std::uint8_t>>> segments (
        ImageLoader::orientationBytes / 60000 + 1, {0xE2, std::vector<std::uint8_t> (60000, 7)});
    segments.push_back ({0xE1, test::orientationSegment (false, 6)});
    auto late = test::jpegStream (segments);
    const auto encoded = test::jpegBytes (test::detailedPicture (30, 20));
    const auto* p = static_cast<const std::uint8_t*> (encoded.getData());
    late.insert (late.end(), p + 2, p + encoded.getSize());
    ASSERT_EQ (
        loader.load (scratch.write ("late.jpg", {late.data(), late.size()}).getFullPathName()),
        LoadOutcome::ok);
    EXPECT_EQ (loader.orientation.rotation, 0.0f);
}

TEST (ImageLoader, MissingFileFailsToOpen)
{
    ImageLoader loader;
    for (const auto* path : {"/nonexistent/folder/picture.png", "/nonexistent/folder/picture.jpg"})
    {
        auto why = PictureFailure::none;
        EXPECT_EQ (loader.load (path, &why), LoadOutcome::openFailed);
        EXPECT_EQ (why, PictureFailure::unreadable);
    }
}

//==============================================================================
struct FitRow
{
    const char* name;
    int width, height;
    int fit; // the square fitted into; 0: none set
    int decodedWidth, decodedHeight;
};

void PrintTo (const FitRow& row, std::ostream* out)
{
    *out << row.name;
}

class ImageLoaderFit : public testing::TestWithParam<FitRow>
{
};

// A JPEG far larger than its fit decodes at reduced scale; whatever the scale, the picture
// carries the size of the whole one.
TEST_P (ImageLoaderFit, DecodesReducedOnlyWhenItPaysAndKeepsTheFullSize)
{
    const auto& row = GetParam();
    ScratchFolder scratch;
    const auto file = scratch.write (
        "picture.jpg", test::jpegBytes (test::detailedPicture (row.width, row.height)));

    ImageLoader loader;
    if (row.fit > 0)
        loader.setFitSize (row.fit, row.fit);
    ASSERT_EQ (loader.load (file.getFullPathName()), LoadOutcome::ok);
    EXPECT_EQ (loader.image.getWidth(), row.decodedWidth);
    EXPECT_EQ (loader.image.getHeight(), row.decodedHeight);
    EXPECT_EQ (fullSizeOf (loader.image), juce::Point<int> (row.width, row.height));
}

INSTANTIATE_TEST_SUITE_P (Jpegs, ImageLoaderFit,
                          testing::Values (FitRow{"LargeWithoutAFitDecodesWhole", 2000, 1000, 0,
                                                  2000, 1000},
                                           // Fitted 240 x 120; a quarter scale (500 x 250) is the
                                           // smallest with twice that.
                                           FitRow{"LargeDecodesReduced", 2000, 1000, 240, 500, 250},
                                           FitRow{"SmallDecodesWhole", 300, 200, 240, 300, 200}),
                          [] (const auto& row) { return std::string (row.param.name); });

} // namespace
} // namespace brevane

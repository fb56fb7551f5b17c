#include "image/ImageLoader.h"
#include "image/PictureSize.h"

#include "image/PictureTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>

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
/** Holds the loader's decode until the test lets it go, or until the loader is asked to stop
    when releaseOnStop is set, and decides when the loader's waits run out: the first wait of
    a load runs out as soon as the decode is being held. No clock is involved. */
struct DecodeGate : juce::Thread::Listener
{
    void exitSignalSent() override
    {
        if (releaseOnStop)
            release.signal();
    }

    std::function<void()> hook()
    {
        return [this]
        {
            if (calls++ == 0)
            {
                held.signal();
                EXPECT_TRUE (release.wait (60000));
            }
            passed = true;
        };
    }

    /** Waits that run out once the decode is held; graceEnds decides the grace. */
    ImageLoader::ThreadWait waits (ImageLoader& loader, bool graceEnds)
    {
        return [this, &loader, graceEnds] (int)
        {
            if (waitsSeen++ % 2 == 0)
            {
                EXPECT_TRUE (held.wait (60000));
                return false;
            }
            return graceEnds && loader.waitForThreadToExit (60000);
        };
    }

    juce::WaitableEvent held{true};
    juce::WaitableEvent release{true};
    std::atomic<int> calls{0};
    std::atomic<int> waitsSeen{0};
    std::atomic<bool> passed{false};
    std::atomic<bool> releaseOnStop{false};
};

TEST (ImageLoaderWaits, LoadThatOutlivesItsWaitsIsGivenUpAndItsResultThrownAway)
{
    ScratchFolder scratch;
    const auto first = scratch.write ("first.png", test::pngBytes (test::quadrantPicture (7, 5)));
    const auto second = scratch.write ("second.gif", test::redGifBytes());

    DecodeGate gate;
    ImageLoader loader;
    loader.setDecodeHook (gate.hook());
    loader.setThreadWait (gate.waits (loader, false));

    EXPECT_EQ (loader.load (first.getFullPathName()), LoadOutcome::openFailed);
    EXPECT_TRUE (loader.isThreadRunning()); // left to finish on its own

    // While the given-up decode still runs, no new load starts.
    loader.setThreadWait ([] (int) { return false; });
    EXPECT_EQ (loader.load (second.getFullPathName()), LoadOutcome::openFailed);
    EXPECT_EQ (gate.calls.load(), 1);

    gate.release.signal();
    loader.setThreadWait ([&loader] (int) { return loader.waitForThreadToExit (60000); });
    ASSERT_EQ (loader.load (second.getFullPathName()), LoadOutcome::ok);
    EXPECT_EQ (loader.image.getWidth(), 1);
    EXPECT_EQ (loader.extension, "gif");
    EXPECT_EQ (gate.calls.load(), 2);
}

TEST (ImageLoaderWaits, LoadThatEndsWithinTheGraceSucceeds)
{
    ScratchFolder scratch;
    const auto file = scratch.write ("slow.png", test::pngBytes (test::quadrantPicture (7, 5)));

    DecodeGate gate;
    gate.releaseOnStop = true;
    ImageLoader loader;
    loader.addListener (&gate);
    loader.setDecodeHook (gate.hook());
    loader.setThreadWait (gate.waits (loader, true));

    EXPECT_EQ (loader.load (file.getFullPathName()), LoadOutcome::ok);
    EXPECT_EQ (loader.image.getWidth(), 7);
    loader.removeListener (&gate);
}

TEST (ImageLoaderWaits, DestructionWaitsForAGivenUpDecode)
{
    ScratchFolder scratch;
    const auto file = scratch.write ("slow.png", test::pngBytes (test::quadrantPicture (7, 5)));

    DecodeGate gate;
    {
        ImageLoader loader;
        loader.addListener (&gate);
        loader.setDecodeHook (gate.hook());
        loader.setThreadWait (gate.waits (loader, false));
        EXPECT_EQ (loader.load (file.getFullPathName()), LoadOutcome::openFailed);
        EXPECT_FALSE (gate.passed);
        // The destructor's stop request lets the decode go; the destructor must then wait.
        gate.releaseOnStop = true;
    }
    EXPECT_TRUE (gate.passed);
}

TEST (ImageLoaderWaits, RealWaitsOfAQuickLoadDoNotRunOut)
{
    ScratchFolder scratch;
    const auto file = scratch.write ("quick.png", test::pngBytes (test::quadrantPicture (7, 5)));

    ImageLoader loader;
    loader.setWaits (60000, 1000);
    EXPECT_EQ (loader.load (file.getFullPathName()), LoadOutcome::ok);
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

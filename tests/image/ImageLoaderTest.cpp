#include "image/ImageLoader.h"
#include "image/PictureHeader.h"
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
// Headers that promise more pixels or scans than any photograph has, built byte by byte.
juce::MemoryBlock pngHeader (std::uint32_t width, std::uint32_t height)
{
    juce::MemoryOutputStream out;
    const std::uint8_t signature[] = {0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a, 0x0a};
    out.write (signature, sizeof (signature));
    out.writeIntBigEndian (13);
    out.write ("IHDR", 4);
    out.writeIntBigEndian (static_cast<int> (width));
    out.writeIntBigEndian (static_cast<int> (height));
    const std::uint8_t rest[] = {8, 2, 0, 0, 0, 0, 0, 0, 0}; // RGB, 8 bits; CRC left zero
    out.write (rest, sizeof (rest));
    return out.getMemoryBlock();
}

juce::MemoryBlock gifHeader (int screenWidth, int screenHeight, int imageWidth, int imageHeight)
{
    juce::MemoryOutputStream out;
    out.write ("GIF89a", 6);
    out.writeShort (static_cast<short> (screenWidth));
    out.writeShort (static_cast<short> (screenHeight));
    const std::uint8_t flags[] = {0x80, 0, 0, 0xff, 0, 0, 0, 0, 0}; // 2-colour table
    out.write (flags, sizeof (flags));
    const std::uint8_t extension[] = {'!', 0xf9, 4, 0, 0, 0, 0, 0}; // skipped on the way
    out.write (extension, sizeof (extension));
    out.writeByte (',');
    out.writeShort (0);
    out.writeShort (0);
    out.writeShort (static_cast<short> (imageWidth));
    out.writeShort (static_cast<short> (imageHeight));
    const std::uint8_t rest[] = {0, 2, 2, 0x44, 0x01, 0, ';'};
    out.write (rest, sizeof (rest));
    return out.getMemoryBlock();
}

juce::MemoryBlock jpegHeader (int width, int height, int scans)
{
    juce::MemoryOutputStream out;
    const std::uint8_t start[] = {0xff, 0xd8, 0xff, 0xe0, 0, 16, 'J', 'F', 'I', 'F',
                                  0,    1,    1,    0,    0, 1,  0,   1,   0,   0};
    out.write (start, sizeof (start));
    const std::uint8_t frame[] = {0xff,
                                  0xc2,
                                  0,
                                  11,
                                  8,
                                  static_cast<std::uint8_t> (height >> 8),
                                  static_cast<std::uint8_t> (height),
                                  static_cast<std::uint8_t> (width >> 8),
                                  static_cast<std::uint8_t> (width),
                                  1,
                                  1,
                                  0x11,
                                  0};
    out.write (frame, sizeof (frame));
    for (int i = 0; i < scans; ++i)
    {
        // A scan header and entropy-coded bytes with a stuffed 0xFF and a restart marker,
        // neither of which starts a new segment.
        const std::uint8_t scan[] = {0xff, 0xda, 0,    8,    1,    1,    0,    0,   0x3f,
                                     0,    0x12, 0xff, 0x00, 0x34, 0xff, 0xd0, 0x56};
        out.write (scan, sizeof (scan));
    }
    const std::uint8_t end[] = {0xff, 0xd9};
    out.write (end, sizeof (end));
    return out.getMemoryBlock();
}

struct HeaderCase
{
    const char* label;
    std::function<juce::MemoryBlock()> bytes; // made in the test: the table outlives the framework
    PictureKind kind;
    bool acceptable;
};

std::ostream& operator<< (std::ostream& out, const HeaderCase& c)
{
    return out << c.label;
}

class PictureHeaderLimits : public testing::TestWithParam<HeaderCase>
{
};

TEST_P (PictureHeaderLimits, RefusesPicturesBeyondTheLimits)
{
    const auto& c = GetParam();
    const auto bytes = c.bytes();
    const auto header =
        readPictureHeader (static_cast<const std::uint8_t*> (bytes.getData()), bytes.getSize());
    EXPECT_EQ (header.kind, c.kind);
    EXPECT_EQ (isPictureHeaderAcceptable (header), c.acceptable);
}

// 16384 x 16384 is exactly 2^28 pixels.
INSTANTIATE_TEST_SUITE_P (
    Headers, PictureHeaderLimits,
    testing::Values (HeaderCase{"png at the limit", [] { return pngHeader (16384, 16384); },
                                PictureKind::png, true},
                     HeaderCase{"png one row over", [] { return pngHeader (16385, 16384); },
                                PictureKind::png, false},
                     HeaderCase{"png wider than the format",
                                [] { return pngHeader (0x80000000u, 1); }, PictureKind::png, false},
                     HeaderCase{"gif at the limit",
                                [] { return gifHeader (16384, 16384, 16384, 16384); },
                                PictureKind::gif, true},
                     HeaderCase{"gif screen over", [] { return gifHeader (16385, 16384, 1, 1); },
                                PictureKind::gif, false},
                     HeaderCase{"gif image over", [] { return gifHeader (1, 1, 16385, 16384); },
                                PictureKind::gif, false},
                     HeaderCase{"jpeg at the limit", [] { return jpegHeader (16384, 16384, 1); },
                                PictureKind::jpeg, true},
                     HeaderCase{"jpeg one row over", [] { return jpegHeader (16385, 16384, 1); },
                                PictureKind::jpeg, false},
                     HeaderCase{"jpeg with 100 scans", [] { return jpegHeader (64, 64, 100); },
                                PictureKind::jpeg, true},
                     HeaderCase{"jpeg with 101 scans", [] { return jpegHeader (64, 64, 101); },
                                PictureKind::jpeg, false},
                     HeaderCase{"jpeg without a frame", [] { return jpegHeader (0, 0, 1); },
                                PictureKind::jpeg, false},
                     HeaderCase{"no picture", [] { return juce::MemoryBlock ("hello, world", 12); },
                                PictureKind::unknown, false}));

TEST (PictureHeaderLimits, ScansOfARealJpegAreCounted)
{
    const auto bytes = turnedJpegBytes();
    const auto header =
        readPictureHeader (static_cast<const std::uint8_t*> (bytes.getData()), bytes.getSize());
    EXPECT_EQ (header.kind, PictureKind::jpeg);
    EXPECT_EQ (header.width, 300);
    EXPECT_EQ (header.height, 200);
    EXPECT_GE (header.scans, 1);
    EXPECT_TRUE (isPictureHeaderAcceptable (header));
}

// A refused header is a failed load, under any of the names the framework would decode it by.
TEST (PictureHeaderLimits, RefusedPictureFailsToOpen)
{
    ScratchFolder scratch;
    ImageLoader loader;
    EXPECT_EQ (loader.load (scratch.write ("big.png", pngHeader (16385, 16384)).getFullPathName()),
               LoadOutcome::openFailed);
    EXPECT_EQ (
        loader.load (scratch.write ("big.gif", gifHeader (16385, 16384, 1, 1)).getFullPathName()),
        LoadOutcome::openFailed);
    EXPECT_EQ (
        loader.load (scratch.write ("big.jpg", jpegHeader (16385, 16384, 1)).getFullPathName()),
        LoadOutcome::openFailed);
    EXPECT_EQ (
        loader.load (scratch.write ("scans.png", jpegHeader (64, 64, 101)).getFullPathName()),
        LoadOutcome::openFailed);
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

// The loader's waits: a worker thread decodes while the caller waits for it, gives it up or
// is destroyed. Run under ThreadSanitizer too.
#include "image/load/ImageLoader.h"

#include "image/PictureTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>

namespace brevane
{
namespace
{
using test::ScratchFolder;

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

} // namespace
} // namespace brevane

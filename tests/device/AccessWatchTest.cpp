// The watch behind the "no access" error, with the look played by the test.
#include "device/AccessWatch.h"

#include "helpers/MessagePump.h"

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

namespace brevane
{
namespace
{
bool onMessageThread()
{
    return juce::MessageManager::getInstance()->isThisTheMessageThread();
}

TEST (AccessWatch, SaysEachChangeOnTheMessageThreadAndLooksOffIt)
{
    std::atomic<bool> outOfReach{true};
    std::atomic<int> looks{0};
    std::atomic<bool> lookedOnMessageThread{false};
    std::vector<bool> said;
    bool saidElsewhere = false;
    AccessWatch watch (
        [&] (bool answer)
        {
            saidElsewhere = saidElsewhere || !onMessageThread();
            said.push_back (answer);
        },
        [&]
        {
            lookedOnMessageThread = lookedOnMessageThread || onMessageThread();
            ++looks;
            return outOfReach.load();
        });

    // The first answer at once; then, looking by itself every second, nothing more while the
    // answer holds.
    ASSERT_TRUE (test::pumpUntil ([&] { return said.size() == 1; }));
    EXPECT_EQ (said, std::vector<bool>{true});
    const int looked = looks;
    ASSERT_TRUE (test::pumpUntil ([&] { return looks >= looked + 2; }));
    EXPECT_EQ (said, std::vector<bool>{true});

    outOfReach = false; // the library has opened the controller
    ASSERT_TRUE (test::pumpUntil ([&] { return said.size() == 2; }));
    EXPECT_EQ (said, (std::vector<bool>{true, false}));

    // Asked to look now (the controller was unplugged): the answer is said even unchanged.
    watch.lookNow();
    ASSERT_TRUE (test::pumpUntil ([&] { return said.size() == 3; }));
    EXPECT_FALSE (said.back());
    EXPECT_FALSE (saidElsewhere);
    EXPECT_FALSE (lookedOnMessageThread.load());
}

// A look in progress when the watch goes is waited for, and its answer never delivered.
TEST (AccessWatch, SaysNothingOnceItIsGone)
{
    std::atomic<bool> looking{false};
    std::atomic<bool> release{false};
    int said = 0;
    {
        AccessWatch watch ([&] (bool) { ++said; },
                           [&]
                           {
                               looking = true;
                               while (!release)
                                   juce::Thread::yield();
                               return true;
                           });
        ASSERT_TRUE (test::pumpUntil ([&] { return looking.load(); }));
        release = true; // the look ends while the watch is being destroyed
    }
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    EXPECT_EQ (said, 0);
}

} // namespace
} // namespace brevane

/*
 * Checks that messages posted to a NoticeWindow from several threads reach its procedure on the
 * message thread, in order for each poster, and stop once the window is destroyed. The procedures
 * append to the file-wide deliveries list, which the fixture clears before each test; the tests
 * pump the message loop themselves and then read that list. To show that nothing more is coming,
 * they post a marker to a second window and pump until it arrives, which relies on both windows'
 * messages passing through one queue in order.
 */
#include "device/NoticeWindow.h"
#include "WindowPost.h"
#include "helpers/MessagePump.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

namespace brevane
{
namespace
{
using test::pumpUntil;

// The window pointer is for comparison only: the window may already be deleted when a test reads
// the record.
struct Delivery
{
    NoticeWindow* window;
    std::uint32_t message;
    std::uintptr_t wParam;
    std::intptr_t lParam;
};

// The tests post messages from the application's range: a system window forbids posting some of
// the system's own, and receives others from the system, which are not recorded.
constexpr std::uint32_t firstMessage = 0x400;

// What the procedures saw, and on which thread. Only the message thread touches it.
std::vector<Delivery> deliveries;
bool deliveredOffTheMessageThread = false;
// At file scope so that selfDestroyingProcedure, a plain function without captures, can reach the
// owner of the window it is running for.
std::unique_ptr<NoticeWindow> ownedWindow;

std::intptr_t recordingProcedure (NoticeWindow& window, std::uint32_t message,
                                  std::uintptr_t wParam, std::intptr_t lParam)
{
    // Messages below the range get the default handling and leave no record, so the sizes the
    // tests compare count posted messages only.
    if (message < firstMessage)
        return NoticeWindow::defaultProcedure (window, message, wParam, lParam);
    if (!juce::MessageManager::getInstance()->isThisTheMessageThread())
        deliveredOffTheMessageThread = true;
    deliveries.push_back ({&window, message, wParam, lParam});
    return 7;
}

std::intptr_t selfDestroyingProcedure (NoticeWindow& window, std::uint32_t message,
                                       std::uintptr_t wParam, std::intptr_t lParam)
{
    // Recorded before the reset, so the destroying message itself still counts as delivered.
    recordingProcedure (window, message, wParam, lParam);
    // After the reset the window reference is dangling; nothing below may use it.
    if (message == firstMessage + 2)
        ownedWindow.reset(); // destroyed and deleted from inside its own procedure
    return 0;
}

class NoticeWindowTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // Both variables outlive a test, so without this a test would see its predecessor's
        // records.
        deliveries.clear();
        deliveredOffTheMessageThread = false;
    }

    /** Runs the loop until a message posted now to a second window has come through: every
        message posted before it has then been dispatched. */
    void deliverEverythingPosted()
    {
        auto marker = NoticeWindow::create ("marker", recordingProcedure);
        ASSERT_TRUE (marker->post (0xFFFF, 0));
        ASSERT_TRUE (pumpUntil (
            [&] { return !deliveries.empty() && deliveries.back().window == marker.get(); }));
        // The marker's own record is taken off again, so callers can compare the list with just
        // what they posted.
        deliveries.pop_back();
    }
};

TEST_F (NoticeWindowTest, DeliversOnTheMessageThreadInTheOrderOfPostingFromEveryThread)
{
    auto window = NoticeWindow::create ("HID_WINDOW_CALLBACK", recordingProcedure);
    ASSERT_NE (window, nullptr);
    EXPECT_EQ (window->getTitle(), "HID_WINDOW_CALLBACK");

    constexpr int threads = 4;
    constexpr int perThread = 500;
    std::vector<std::thread> posters;
    for (int t = 0; t < threads; ++t)
        posters.emplace_back (
            [&window, t]
            {
                // Message number, wParam and lParam together identify poster and position: thread
                // 2's sixth message is firstMessage + 2 with 5 and -5. The negative value also
                // shows that the sign survives.
                for (int i = 0; i < perThread; ++i)
                    window->post (firstMessage + static_cast<std::uint32_t> (t),
                                  static_cast<std::uintptr_t> (i), -i);
            });
    // The message thread is blocked here, so all 2000 messages (4 times 500) are queued before the
    // loop runs.
    for (auto& poster : posters)
        poster.join();

    ASSERT_TRUE (pumpUntil ([] { return deliveries.size() == threads * perThread; }));
    EXPECT_FALSE (deliveredOffTheMessageThread);

    // next[t] is the wParam expected next from thread t. Threads may interleave freely, but a
    // lost, repeated or reordered message of one thread breaks its sequence.
    std::vector<std::uintptr_t> next (threads, 0);
    for (const auto& d : deliveries)
    {
        ASSERT_EQ (d.window, window.get());
        ASSERT_EQ (d.wParam, next[d.message - firstMessage]++) << "thread " << d.message;
        ASSERT_EQ (d.lParam, -static_cast<std::intptr_t> (d.wParam));
    }
}

TEST_F (NoticeWindowTest, DeliversNothingAfterDestroyNotEvenWhatWasWaiting)
{
    auto window = NoticeWindow::create ("w", recordingProcedure);
    for (std::uintptr_t i = 0; i < 100; ++i)
        ASSERT_TRUE (window->post (firstMessage + 1, i));

    // The loop has not run since the posts, so all 100 messages are still waiting at this point.
    window->destroy();
    EXPECT_FALSE (window->isAlive());
    EXPECT_FALSE (window->post (firstMessage + 1, 100));
    window->destroy(); // again: nothing happens

    deliverEverythingPosted();
    EXPECT_TRUE (deliveries.empty());

    // Deleting it leaves nothing behind for messages still queued.
    auto other = NoticeWindow::create ("w", recordingProcedure);
    other->post (firstMessage + 1, 0);
    other.reset();
    deliverEverythingPosted();
    EXPECT_TRUE (deliveries.empty());
}

TEST_F (NoticeWindowTest, CanBeDestroyedFromInsideItsProcedure)
{
    ownedWindow = NoticeWindow::create ("w", selfDestroyingProcedure);
    for (std::uint32_t message = firstMessage + 1; message <= firstMessage + 4; ++message)
        ownedWindow->post (message, 0);

    deliverEverythingPosted();
    // Of the four posted, the first two are recorded; the second destroys the window, and the last
    // two must be dropped while queued.
    ASSERT_EQ (deliveries.size(), 2u);
    EXPECT_EQ (deliveries[1].message, firstMessage + 2);
    EXPECT_EQ (ownedWindow, nullptr);
}

TEST_F (NoticeWindowTest, DeliversNothingAfterADestroyThatRacesWithPosters)
{
    auto window = NoticeWindow::create ("w", recordingProcedure);
    std::atomic<bool> stop{false};
    std::vector<std::thread> posters;
    for (int t = 0; t < 3; ++t)
        posters.emplace_back (
            [&]
            {
                for (int i = 0; i < 20'000 && !stop; ++i)
                    window->post (firstMessage + 1, 0);
            });

    // Waiting for 200 deliveries puts the destroy after real traffic rather than before the
    // posters have started.
    ASSERT_TRUE (pumpUntil ([] { return deliveries.size() >= 200; }));
    // Destroyed but not deleted: the posters go on calling post on this object until they are
    // joined.
    window->destroy();
    // Deliveries happen on this same thread, so none can slip in between the destroy and this
    // count.
    const auto deliveredBeforeDestroy = deliveries.size();
    stop = true;
    for (auto& poster : posters)
        poster.join();

    deliverEverythingPosted();
    EXPECT_EQ (deliveries.size(), deliveredBeforeDestroy);
}

TEST_F (NoticeWindowTest, TheLibraryHandlePostsToTheWindow)
{
    auto window = NoticeWindow::create ("w", recordingProcedure);
    KelHidWindow handle = window->getHandle();
    ASSERT_NE (handle, nullptr);
    EXPECT_EQ (NoticeWindow::fromHandle (handle), window.get());
    EXPECT_EQ (NoticeWindow::fromHandle (nullptr), nullptr);

    // 1027 is 0x403, above firstMessage, so the procedure records it. The handle is copied into
    // the thread, which never sees the NoticeWindow itself.
    std::thread library ([handle] { kelhidcom::postNotice (handle, 1027, 3); });
    library.join();
    ASSERT_TRUE (pumpUntil ([] { return !deliveries.empty(); }));
    EXPECT_EQ (deliveries[0].message, 1027u);
    EXPECT_EQ (deliveries[0].wParam, 3u);
    EXPECT_EQ (deliveries[0].lParam, 0);
}

} // namespace
} // namespace brevane

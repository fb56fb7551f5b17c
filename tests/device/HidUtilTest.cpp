// The device link with the real library, devices played by the test and the message loop run
// by the test. A tap between the library and the hidden window tells when the library has
// posted a notice; a marker posted after it tells when the window has handled it.
#include "device/HidUtil.h"
#include "helpers/MessagePump.h"
#include "helpers/VirtualDevicePeer.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace brevane
{
namespace
{
using namespace std::chrono_literals;
using test::pumpUntil;
using test::ScopedDeviceDirectory;
using test::VirtualDevicePeer;

/** Passes each notice the library posts on to the window and records it. */
class NoticeTap : public KelHidWindowTarget
{
public:
    // The tap stands in for the window as the library's target. It keeps only the handle, so the
    // window has to exist for as long as notices are passed on.
    explicit NoticeTap (KelHidWindow windowToFeed)
        : next (windowToFeed)
    {
        post = &forward;
    }

    // Counts what was recorded since the tap was made, not since the last call, so waiting for a
    // second notice with the same message and number needs howMany 2. It blocks without running
    // the message loop: when it returns true the notice has been posted, but the window may not
    // have handled it. After ten seconds it gives up and returns false.
    bool waitFor (std::uint32_t message, std::uintptr_t number, std::size_t howMany = 1)
    {
        std::unique_lock<std::mutex> lock (mutex);
        return changed.wait_for (
            lock, 10s,
            [&]
            {
                return static_cast<std::size_t> (std::count (
                           seen.begin(), seen.end(), std::make_pair (message, number))) >= howMany;
            });
    }

private:
    static void forward (KelHidWindowTarget* target, std::uint32_t message, std::uintptr_t number)
    {
        // The cast holds because the target handed to the library is the tap itself, see start().
        auto& self = *static_cast<NoticeTap*> (target);
        // Passed on first: once a test sees it here, it is in the window's queue.
        self.next->post (self.next, message, number);
        // Taken only after the notice was passed on, so the lock is not held during the window's
        // own post function.
        const std::lock_guard<std::mutex> lock (self.mutex);
        self.seen.emplace_back (message, number);
        self.changed.notify_all();
    }

    KelHidWindow next;
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::pair<std::uint32_t, std::uintptr_t>> seen;
};

/** Counts the handler calls and what the link looked like during them. */
struct RecordingHandler final : HidHandler
{
    explicit RecordingHandler (HidUtil& utilToWatch)
        : util (utilToWatch)
    {
    }

    // Notes the number as it stands during the call, which shows whether the link had already let
    // go of the device. Shutting down from here happens while the window is still handling the
    // notice.
    void deviceRemoved() override
    {
        ++removed;
        numberWhenRemoved = util.deviceNumber;
        if (shutDownOnRemoval)
            util.shutdown();
    }

    void deviceArrived() override
    {
        ++arrived;
        numberWhenArrived = util.deviceNumber;
    }

    // Takes one report per notice, so three notices must give three entries in reads. The buffer
    // starts zeroed and the code is in its second byte.
    void inputReceived() override
    {
        ++inputs;
        std::array<std::uint8_t, 64> buffer{};
        const auto count = util.read (buffer.data());
        reads.emplace_back (count, buffer[1]);
    }

    int calls() const { return removed + arrived + inputs; }

    HidUtil& util;
    int removed = 0;
    int arrived = 0;
    int inputs = 0;
    // No test expects 99 as a device number, so a value that is still 99 means the handler was not
    // called.
    std::int32_t numberWhenRemoved = 99;
    std::int32_t numberWhenArrived = 99;
    std::vector<std::pair<std::int32_t, std::uint8_t>> reads;
    bool shutDownOnRemoval = false;
};

// Outside any class because the window procedure is a plain function and is given nothing of the
// test's to write to.
bool markerSeen = false;

std::intptr_t markerProcedure (NoticeWindow&, std::uint32_t, std::uintptr_t, std::intptr_t)
{
    markerSeen = true;
    return 0;
}

class HidUtilTest : public testing::Test
{
protected:
    // Also reached when a test stops at a failed assertion. The link must go down here, while the
    // tap registered with the library still exists: members are destroyed in reverse order, the
    // tap first. activeHidUtil is shared as well, and a link left active would make the next
    // test's start fail.
    void TearDown() override { hidUtil.shutdown(); }

    /** Starts the link and puts the tap between the library and its window. */
    void start()
    {
        // The window exists only once the link has started, so the tap can be made no earlier.
        ASSERT_TRUE (hidUtil.start (&handler));
        tap = std::make_unique<NoticeTap> (hidUtil.window->getHandle());
        // Replaces the link's own registration but keeps its three message numbers, so the window
        // understands what the tap passes on.
        HID_SetCallback (tap.get(), HidUtil::hidInputMessage, HidUtil::hidArrivedMessage,
                         HidUtil::hidRemovedMessage);
    }

    /** Runs the loop until everything posted so far has been handled. */
    static void handlePosted()
    {
        // Cleared before the marker is posted. The marker queues behind the notices already
        // posted, so by the time it is seen they have been handled, whichever window they were
        // for.
        markerSeen = false;
        auto marker = NoticeWindow::create ("marker", markerProcedure);
        ASSERT_TRUE (marker->post (1, 0));
        ASSERT_TRUE (pumpUntil ([] { return markerSeen; }));
    }

    // Both steps are needed, in this order: the loop alone could run before the library has
    // posted, and the wait alone leaves the notice unhandled in the queue.
    void settle (std::uint32_t message, std::uintptr_t number, std::size_t howMany = 1)
    {
        ASSERT_TRUE (tap->waitFor (message, number, howMany));
        handlePosted();
    }

    // Declared first, so the device folder is in place before the link is made and outlasts it.
    ScopedDeviceDirectory directory;
    HidUtil hidUtil;
    RecordingHandler handler{hidUtil};
    std::unique_ptr<NoticeTap> tap;
};

//==============================================================================
TEST_F (HidUtilTest, OpensTheControllerAndTurnsItsNoticesIntoHandlerCalls)
{
    VirtualDevicePeer controller (directory.path());
    ASSERT_TRUE (controller.plugIn());
    // 0 before the start and 1 after it; a refused start leaves it at 0 and a shutdown leaves it
    // at 1, as the tests below check.
    EXPECT_EQ (hidUtil.deviceTypeIndex, 0);

    start();
    EXPECT_EQ (HidUtil::activeHidUtil, &hidUtil);
    ASSERT_NE (hidUtil.window, nullptr);
    EXPECT_EQ (hidUtil.window->getTitle(), "HID_WINDOW_CALLBACK");
    EXPECT_NE (hidUtil.moduleHandle, nullptr);
    EXPECT_EQ (hidUtil.deviceTypeIndex, 1);
    EXPECT_EQ (hidUtil.deviceNumber, -1);

    ASSERT_TRUE (hidUtil.findDevice()); // present at start: no waiting
    EXPECT_EQ (hidUtil.deviceNumber, 0);

    HidReport report{};
    report[1] = 0xD0;
    EXPECT_TRUE (hidUtil.write (report));
    ASSERT_TRUE (controller.waitForReports (1));
    // The whole report must arrive unchanged, the zero byte in front of the code included.
    EXPECT_EQ (controller.received()[0], VirtualDevicePeer::Report (report.begin(), report.end()));

    // Three lengths, to show that read returns the number of bytes that came and not the size of
    // the buffer.
    ASSERT_TRUE (controller.sendAnswer (0xD8, 64));
    ASSERT_TRUE (controller.sendAnswer (0xDC, 63));
    ASSERT_TRUE (controller.sendAnswer (0xDD, 62));
    settle (HidUtil::hidInputMessage, 0, 3);
    EXPECT_EQ (handler.reads, (std::vector<std::pair<std::int32_t, std::uint8_t>>{
                                  {64, 0xD8}, {63, 0xDC}, {62, 0xDD}}));

    controller.unplug();
    settle (HidUtil::hidRemovedMessage, 0);
    EXPECT_EQ (handler.removed, 1);
    // The number is already -1 inside the handler's call: the link forgets the device first and
    // tells the handler afterwards.
    EXPECT_EQ (handler.numberWhenRemoved, -1);
    EXPECT_EQ (hidUtil.deviceNumber, -1);
    EXPECT_FALSE (hidUtil.write (report));
    std::array<std::uint8_t, 64> buffer{};
    EXPECT_EQ (hidUtil.read (buffer.data()), 0);
}

//==============================================================================
struct Device
{
    std::int32_t type;
    const char* label;
};

/** A device that arrives, the number the library gives it, and how the link stands after. */
struct Arrival
{
    Device device;
    std::uintptr_t number;
    // The total of calls so far in the row, not the calls for this arrival alone.
    int arrivedCalls;
    std::int32_t deviceNumberAfter;
};

struct ArrivalRow
{
    const char* name;
    std::vector<Device> present; // plugged in before the link starts
    // Also used as the index into the peers when the device is unplugged, so the devices in
    // present must stand in the order the library numbers them.
    std::int32_t openedAtStart;  // what findDevice opens: a number, or -1
    bool unplugOpened;           // the opened device goes before the arrivals
    std::vector<Arrival> arrivals;
};

// GoogleTest finds this by its name and the argument's type; without it a failing row would be
// shown as raw bytes.
void PrintTo (const ArrivalRow& row, std::ostream* out)
{
    *out << row.name;
}

class HidUtilArrival : public HidUtilTest, public testing::WithParamInterface<ArrivalRow>
{
};

// An arrival opens the controller only when none is open and it is a controller; the handler
// hears of it only then.
TEST_P (HidUtilArrival, OpensOnlyAControllerWhenNoneIsOpen)
{
    const auto& row = GetParam();
    std::vector<std::unique_ptr<VirtualDevicePeer>> peers;
    for (const auto& device : row.present)
    {
        peers.push_back (
            std::make_unique<VirtualDevicePeer> (directory.path(), device.type, device.label));
        ASSERT_TRUE (peers.back()->plugIn());
    }
    start();
    // findDevice returns false when nothing it can open is present, and the number then stays -1.
    ASSERT_EQ (hidUtil.findDevice(), row.openedAtStart >= 0);
    EXPECT_EQ (hidUtil.deviceNumber, row.openedAtStart);

    if (row.unplugOpened)
    {
        peers[static_cast<std::size_t> (row.openedAtStart)]->unplug();
        // The removal has to be handled before the next device arrives, or the link would still
        // count as open and pass the arrival over.
        settle (HidUtil::hidRemovedMessage, static_cast<std::uintptr_t> (row.openedAtStart));
        EXPECT_EQ (handler.removed, 1);
        EXPECT_EQ (hidUtil.deviceNumber, -1);
    }

    for (const auto& arrival : row.arrivals)
    {
        SCOPED_TRACE (arrival.device.label);
        peers.push_back (std::make_unique<VirtualDevicePeer> (directory.path(), arrival.device.type,
                                                              arrival.device.label));
        ASSERT_TRUE (peers.back()->plugIn());
        settle (HidUtil::hidArrivedMessage, arrival.number);
        EXPECT_EQ (handler.arrived, arrival.arrivedCalls);
        EXPECT_EQ (hidUtil.deviceNumber, arrival.deviceNumberAfter);
        // Until the first call the handler's number is still 99, so there is nothing to compare
        // before that.
        if (arrival.arrivedCalls > 0)
        {
            EXPECT_EQ (handler.numberWhenArrived, arrival.deviceNumberAfter);
        }
    }
    EXPECT_EQ (handler.removed, row.unplugOpened ? 1 : 0);
    EXPECT_EQ (handler.inputs, 0);
}

// Type 8 is the controller in these rows. In the second row types 3 and 5 take numbers 0 and 1 and
// are passed over, then the controller is opened as 2. In the third, a has gone and c arrives as
// number 2, as numbers are not given out again, but the link opens b, number 1: an arrival makes
// it look through the devices, and what it opens need not be the one that came.
INSTANTIATE_TEST_SUITE_P (
    Arrivals, HidUtilArrival,
    testing::Values (
        ArrivalRow{"WhileADeviceIsOpen", {{8, "first"}}, 0, false, {{{8, "second"}, 1, 0, 0}}},
        ArrivalRow{"OfOtherDeviceTypesThenAController",
                   {{3, "other"}},
                   -1,
                   false,
                   {{{5, "another"}, 1, 0, -1}, {{8, "peer"}, 2, 1, 2}}},
        ArrivalRow{"OfASecondControllerAfterTheFirstListedWent",
                   {{8, "a"}, {8, "b"}},
                   0,
                   true,
                   {{{8, "c"}, 2, 1, 1}}}),
    [] (const auto& row) { return std::string (row.param.name); });

TEST_F (HidUtilTest, NoticesForAnotherNumberLeaveTheOpenDeviceAlone)
{
    VirtualDevicePeer other (directory.path(), 3, "b"); // "3-b" is listed first: number 0
    VirtualDevicePeer controller (directory.path(), 8, "a");
    ASSERT_TRUE (other.plugIn());
    ASSERT_TRUE (controller.plugIn());
    start();
    ASSERT_TRUE (hidUtil.findDevice());
    ASSERT_EQ (hidUtil.deviceNumber, 1);

    // Input and removal both come from number 0 while number 1 is open. The link must compare
    // numbers: otherwise it would read from the wrong device or drop the open one.
    ASSERT_TRUE (other.sendAnswer (0xD8));
    settle (HidUtil::hidInputMessage, 0);
    other.unplug();
    settle (HidUtil::hidRemovedMessage, 0);

    EXPECT_EQ (handler.calls(), 0);
    EXPECT_EQ (hidUtil.deviceNumber, 1);
}

TEST_F (HidUtilTest, ShutdownDeliversNothingMoreAndDoesNothingTheSecondTime)
{
    VirtualDevicePeer controller (directory.path());
    ASSERT_TRUE (controller.plugIn());
    start();
    ASSERT_TRUE (hidUtil.findDevice());

    // Posted but not yet handled when the link goes down.
    ASSERT_TRUE (controller.sendAnswer (0xD8));
    // Only waits, where settle() would also run the loop and have the notice handled before the
    // shutdown.
    ASSERT_TRUE (tap->waitFor (HidUtil::hidInputMessage, 0));
    hidUtil.shutdown();

    EXPECT_EQ (HidUtil::activeHidUtil, nullptr);
    EXPECT_EQ (hidUtil.window, nullptr);
    EXPECT_EQ (hidUtil.moduleHandle, nullptr);
    EXPECT_EQ (hidUtil.handler, nullptr);
    EXPECT_EQ (hidUtil.deviceNumber, -1);
    EXPECT_EQ (hidUtil.deviceTypeIndex, 1);
    // Seen from the device's side: the shutdown really closed it, and did not merely forget the
    // number.
    EXPECT_TRUE (controller.waitForDisconnection());

    // Runs the loop with the old notice still outstanding; it must not reach the handler any more.
    handlePosted();
    EXPECT_EQ (handler.calls(), 0);

    hidUtil.shutdown();
    EXPECT_EQ (HidUtil::activeHidUtil, nullptr);

    // The library is free for the next one.
    HidUtil next;
    RecordingHandler nextHandler{next};
    ASSERT_TRUE (next.start (&nextHandler));
    EXPECT_TRUE (next.findDevice());
}

TEST_F (HidUtilTest, AHandlerMayShutTheLinkDownFromInsideANotice)
{
    VirtualDevicePeer controller (directory.path());
    ASSERT_TRUE (controller.plugIn());
    start();
    ASSERT_TRUE (hidUtil.findDevice());
    handler.shutDownOnRemoval = true;

    controller.unplug();
    // The marker has a window of its own, so this still works after the link's window has gone.
    settle (HidUtil::hidRemovedMessage, 0);
    EXPECT_EQ (handler.removed, 1);
    EXPECT_EQ (hidUtil.window, nullptr);
    EXPECT_EQ (HidUtil::activeHidUtil, nullptr);
}

TEST_F (HidUtilTest, NoticesWhileNoneIsActiveGoStraightToTheDefaultProcedure)
{
    HidUtil idle;
    RecordingHandler idleHandler{idle};
    // Set by hand and never started, so that a notice reaching this link by mistake would show as
    // a handler call or a changed number.
    idle.handler = &idleHandler;
    idle.deviceNumber = 0;
    ASSERT_EQ (HidUtil::activeHidUtil, nullptr);

    auto window = NoticeWindow::create (HidUtil::windowClassName, HidUtil::windowProcedure);
    for (std::uint32_t message :
         {HidUtil::hidRemovedMessage, HidUtil::hidArrivedMessage, HidUtil::hidInputMessage})
    {
        // Each message is tried twice, by a direct call to the procedure and through the queue.
        EXPECT_EQ (HidUtil::windowProcedure (*window, message, 0, 0), 0);
        window->post (message, 0);
    }
    handlePosted();
    EXPECT_EQ (idleHandler.calls(), 0);
    EXPECT_EQ (idle.deviceNumber, 0);
    // The handler is declared after the link and so destroyed before it; the link's destructor
    // must not find a pointer to it.
    idle.handler = nullptr;
}

TEST_F (HidUtilTest, ASecondStartIsRefusedAndLeavesTheFirstOneServed)
{
    VirtualDevicePeer controller (directory.path());
    ASSERT_TRUE (controller.plugIn());
    start();
    ASSERT_TRUE (hidUtil.findDevice());

    {
        // On the heap so that it can be destroyed at a chosen moment, while its handler still
        // exists and the first link is running.
        auto second = std::make_unique<HidUtil>();
        RecordingHandler secondHandler{*second};
        EXPECT_FALSE (second->start (&secondHandler));
        EXPECT_EQ (second->handler, nullptr);
        EXPECT_EQ (second->window, nullptr);
        EXPECT_EQ (second->deviceTypeIndex, 0);
        second.reset(); // its destructor shuts it down: that must not touch the first one
    }
    EXPECT_EQ (HidUtil::activeHidUtil, &hidUtil);

    controller.unplug();
    settle (HidUtil::hidRemovedMessage, 0);
    EXPECT_EQ (handler.removed, 1);
}

TEST_F (HidUtilTest, ReadsAndWritesOnlyWithAnOpenDevice)
{
    start();
    HidReport report{};
    std::array<std::uint8_t, 64> buffer{};
    EXPECT_FALSE (hidUtil.write (report));
    EXPECT_EQ (hidUtil.read (buffer.data()), 0);
    EXPECT_FALSE (hidUtil.closeDevice());
    EXPECT_FALSE (hidUtil.findDevice());

    VirtualDevicePeer controller (directory.path());
    ASSERT_TRUE (controller.plugIn());
    // Nobody calls findDevice this time: handling the arrival is what opens the controller.
    settle (HidUtil::hidArrivedMessage, 0);
    EXPECT_EQ (handler.arrived, 1);
    // A null buffer gives 0 even with a device open.
    EXPECT_EQ (hidUtil.read (nullptr), 0);
    EXPECT_EQ (hidUtil.read (buffer.data()), 0); // nothing waiting

    EXPECT_TRUE (hidUtil.closeDevice());
    EXPECT_EQ (hidUtil.deviceNumber, -1);
    EXPECT_FALSE (hidUtil.write (report));
    // Neither refused write, the one before the controller came nor the one after closing, got
    // through to it.
    EXPECT_EQ (controller.receivedCount(), 0u);
}

} // namespace
} // namespace brevane

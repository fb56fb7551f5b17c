// The command thread against a device played by the test, through the real device link and
// library. The write probe counts HID_Write calls and holds one when a test needs the thread
// to be inside a write.
#include "protocol/CommandThread.h"

#include "helpers/MessagePump.h"
#include "helpers/VirtualDevicePeer.h"
#include "helpers/Wait.h"
#include "protocol/HidWriteProbe.h"
#include "protocol/Reports.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

namespace brevane
{
namespace
{
using namespace std::chrono_literals;
using test::HidWriteProbe;
using test::ScopedDeviceDirectory;
using test::VirtualDevicePeer;

// Plays the receiving side of the device link: it counts removals and lets a test react inside the
// callback. The count goes up before onRemoval runs, so a reaction already sees the new number.
struct Handler final : HidHandler
{
    void deviceRemoved() override
    {
        ++removed;
        // Calling an empty std::function throws, and most tests here leave onRemoval unset.
        if (onRemoval)
            onRemoval();
    }
    void deviceArrived() override {}
    void inputReceived() override {}

    int removed = 0;
    std::function<void()> onRemoval;
};

bool waitForState (const Command& command, std::function<bool (std::int32_t)> holds)
{
    return test::waitUntil ([&] { return holds (command.state.load()); }, 20s);
}

class CommandThreadTest : public testing::Test
{
protected:
    // The probe is cleared first, so that a count or a hold from the test before does not reach
    // this one. A failed ASSERT here makes googletest skip the test body.
    void SetUp() override
    {
        HidWriteProbe::reset();
        ASSERT_TRUE (peer.plugIn());
        ASSERT_TRUE (hidUtil->start (&handler));
        ASSERT_TRUE (hidUtil->findDevice());
    }

    // The release comes before the shutdown, so that the probe no longer holds a writer back when
    // the link closes. The flag it leaves set is cleared by the next SetUp.
    void TearDown() override
    {
        HidWriteProbe::release();
        hidUtil->shutdown();
    }

    // Fills the first length bytes with values from 1 to 255 and clears the rest: byte 20 becomes
    // 1 + 260 % 255 = 6. As picture bytes are never 0, padding cannot be mistaken for them.
    void load (std::int32_t length)
    {
        for (std::size_t i = 0; i < command->payload.size(); ++i)
            command->payload[i] = static_cast<std::uint8_t> (
                i < static_cast<std::size_t> (length) ? 1 + (i * 13) % 255 : 0);
        command->length = length;
    }

    // The state must be sendingData before the thread is built, because construction already sets
    // it running and a thread that finds another state ends without writing.
    std::unique_ptr<CommandThread> startStream()
    {
        command->state = sendingData;
        return std::make_unique<CommandThread> (command, hidUtil);
    }

    // The order of these members matters: peer is built from directory's path, and hidUtil, which
    // is given a pointer to handler, is declared after it and so lets go first.
    ScopedDeviceDirectory directory;
    VirtualDevicePeer peer{directory.path()};
    Handler handler;
    std::shared_ptr<HidUtil> hidUtil = std::make_shared<HidUtil>();
    std::shared_ptr<Command> command = std::make_shared<Command> (0.7f);
};

//==============================================================================
struct StreamCase
{
    std::int32_t length;
    // Decides which of the two result states the stream must end in.
    bool transferFlag;
    std::int32_t endState;
};

void PrintTo (const StreamCase& c, std::ostream* out)
{
    *out << c.length << " bytes" << (c.transferFlag ? ", flagged" : "");
}

class CommandThreadStream : public CommandThreadTest, public testing::WithParamInterface<StreamCase>
{
};

TEST_P (CommandThreadStream, WritesEveryDataReportInOrderThenMarksTheEndOfTheStream)
{
    const auto c = GetParam();
    load (c.length);
    command->transferFlag = c.transferFlag;
    const auto chunkCount = dataReportCount (c.length);

    auto thread = startStream();
    EXPECT_EQ (thread->getThreadName(), "sendCommand");
    // Waits for any change rather than for endState, so that a wrong end state shows in the next
    // check instead of running into the time-out.
    ASSERT_TRUE (waitForState (*command, [] (auto s) { return s != sendingData; }));
    EXPECT_EQ (command->state, c.endState);
    EXPECT_TRUE (thread->waitForThreadToExit (10'000));
    EXPECT_EQ (HidWriteProbe::calls(), chunkCount);
    EXPECT_EQ (thread->reportsSent(), chunkCount);

    ASSERT_TRUE (peer.waitForReports (chunkCount));
    const auto received = peer.received();
    ASSERT_EQ (received.size(), chunkCount);
    for (std::uint16_t sequence = 1; sequence <= chunkCount; ++sequence)
    {
        // The expected report comes from makeDataReport itself, so this loop checks order,
        // completeness and delivery, not the byte layout. Sequence numbers count from 1, the
        // received list from 0.
        const auto expected = makeDataReport (command->payload.data(), command->payload.size(),
                                              c.length, sequence, chunkCount);
        ASSERT_EQ (received[sequence - 1u],
                   VirtualDevicePeer::Report (expected.begin(), expected.end()))
            << "report " << sequence;
    }
}

// The first report has room for 55 picture bytes and later ones for 58, so 0 and 55 bytes take one
// report, 56 take two and 10'000 take 173. The suffix Flagged keeps the names of the two 55-byte
// cases apart, as googletest needs unique names.
INSTANTIATE_TEST_SUITE_P (
    Pictures, CommandThreadStream,
    testing::Values (StreamCase{0, false, awaitTransferResult1},
                     StreamCase{55, false, awaitTransferResult1},
                     StreamCase{55, true, awaitTransferResult2},
                     StreamCase{56, false, awaitTransferResult1},
                     StreamCase{10'000, true, awaitTransferResult2},
                     StreamCase{Command::payloadCapacity, false, awaitTransferResult1}),
    [] (const auto& test)
    { return std::to_string (test.param.length) + (test.param.transferFlag ? "Flagged" : ""); });

//==============================================================================
TEST_F (CommandThreadTest, WritesNothingAndChangesNothingUnlessSendingData)
{
    load (1000);
    // A payload is loaded all the same, so that it is the state alone that keeps the thread from
    // writing.
    for (const auto state : {idle, awaitTransferAck2, awaitTransferResult1, awaitDeleteAck1})
    {
        command->state = state;
        CommandThread thread (command, hidUtil);
        EXPECT_TRUE (thread.waitForThreadToExit (10'000));
        EXPECT_EQ (command->state, state);
    }
    EXPECT_EQ (HidWriteProbe::calls(), 0);
}

struct StopCase
{
    const char* name;
    int changeDuringReport; // 0: the last one
};

void PrintTo (const StopCase& c, std::ostream* out)
{
    *out << c.name;
}

class CommandThreadStop : public CommandThreadTest, public testing::WithParamInterface<StopCase>
{
};

// Parks the thread inside one write, changes the state under it and lets it go on. The write in
// hand still completes and counts as sent, but no other may follow.
TEST_P (CommandThreadStop, StopsAfterTheReportInHandOnceTheStateLeavesSendingData)
{
    load (Command::payloadCapacity);
    const auto chunkCount = dataReportCount (Command::payloadCapacity);
    const int during =
        GetParam().changeDuringReport == 0 ? chunkCount : GetParam().changeDuringReport;
    // Set before the thread starts, or the chosen call could pass before the probe knows of it.
    HidWriteProbe::hold (during);

    auto thread = startStream();
    ASSERT_TRUE (HidWriteProbe::waitUntilHeld());
    // The count is of reports written: the one in hand is not yet.
    EXPECT_EQ (thread->reportsSent(), static_cast<std::uint32_t> (during - 1));
    command->state = idle; // the message thread ends the operation
    HidWriteProbe::release();

    EXPECT_TRUE (thread->waitForThreadToExit (10'000));
    EXPECT_EQ (HidWriteProbe::calls(), during);
    EXPECT_EQ (thread->reportsSent(), static_cast<std::uint32_t> (during));
    // Matters most when the change falls in the last report: the thread has then written
    // everything, yet must not put its end-of-stream state over idle.
    EXPECT_EQ (command->state, idle);
    EXPECT_TRUE (peer.waitForReports (static_cast<std::size_t> (during)));
}

INSTANTIATE_TEST_SUITE_P (Moments, CommandThreadStop,
                          testing::Values (StopCase{"Halfway", 10}, StopCase{"AtTheEnd", 0}),
                          [] (const auto& test) { return std::string (test.param.name); });

// The first pass leaves the state at sendingData, so only the missing device can stop the writes.
// In the second the removal callback also sets idle, as an operation ended from outside would.
TEST_F (CommandThreadTest, WritesNothingMoreOnceTheRemovalOfTheDeviceHasBeenSeen)
{
    for (const bool machineEndsTheOperation : {false, true})
    {
        SCOPED_TRACE (machineEndsTheOperation);
        if (machineEndsTheOperation)
        {
            // The first pass unplugged the device, so the second has to bring it back and find it
            // again.
            ASSERT_TRUE (peer.plugIn());
            test::pumpUntil ([this] { return hidUtil->findDevice(); });
            handler.onRemoval = [this] { command->state = idle; };
        }
        // Starts the count again for each pass. Without this the second pass would go on from call
        // 100 to 101, and the hold on call 100 would never take effect.
        HidWriteProbe::reset();
        load (Command::payloadCapacity);
        HidWriteProbe::hold (100);

        auto thread = startStream();
        ASSERT_TRUE (HidWriteProbe::waitUntilHeld());
        // The second pass begins with the first removal already counted, so the wait needs a rise
        // and not just a number above 0.
        const auto removedBefore = handler.removed;
        peer.unplug();
        ASSERT_TRUE (test::pumpUntil ([&] { return handler.removed > removedBefore; }));
        EXPECT_EQ (hidUtil->deviceNumber, -1);
        HidWriteProbe::release(); // the write in hand goes on, to a device that has gone

        EXPECT_TRUE (thread->waitForThreadToExit (10'000));
        EXPECT_EQ (HidWriteProbe::calls(), 100);
        // With the state left alone, the thread still marks the end of the stream although it
        // stopped at report 100. An idle set by the callback stays.
        EXPECT_EQ (command->state, machineEndsTheOperation ? idle : awaitTransferResult1);
    }
}

// The destructor runs on a second thread, because it has to block while the probe holds report 5,
// and this thread must stay free to release it.
TEST_F (CommandThreadTest, ItsDestructorWaitsForTheStreamAndNeverKillsIt)
{
    load (10'000);
    HidWriteProbe::hold (5);
    auto thread = startStream();
    ASSERT_TRUE (HidWriteProbe::waitUntilHeld());

    std::atomic<bool> destroyed{false};
    std::thread destroyer (
        [&]
        {
            thread.reset();
            destroyed = true;
        });
    // Longer than any grace after which a thread would be killed.
    std::this_thread::sleep_for (1500ms);
    // An EXPECT, not an ASSERT: returning here would destroy destroyer while it is still joinable,
    // which ends the program.
    EXPECT_FALSE (destroyed);
    HidWriteProbe::release();
    destroyer.join();

    EXPECT_EQ (command->state, awaitTransferResult1); // the stream ran to its end
    EXPECT_EQ (HidWriteProbe::calls(), dataReportCount (10'000));
}

TEST_F (CommandThreadTest, ANewThreadRunsBeforeTheFinishedOneIsDestroyed)
{
    load (100);
    auto first = startStream();
    ASSERT_TRUE (waitForState (*command, [] (auto s) { return s == awaitTransferResult1; }));
    ASSERT_TRUE (first->waitForThreadToExit (10'000));

    // The 100 bytes took two reports, so this holds call 3, the first write of the second thread.
    HidWriteProbe::hold (HidWriteProbe::calls() + 1);
    auto second = startStream();
    ASSERT_TRUE (HidWriteProbe::waitUntilHeld());
    EXPECT_TRUE (second->isThreadRunning());

    first.reset(); // returns at once: its thread has ended
    HidWriteProbe::release();
    // startStream set the state back to sendingData and the held write kept it there, so this wait
    // cannot be met by the first stream's result.
    ASSERT_TRUE (waitForState (*command, [] (auto s) { return s == awaitTransferResult1; }));
    EXPECT_TRUE (peer.waitForReports (2u * dataReportCount (100)));
    EXPECT_EQ (HidWriteProbe::calls(), 2 * dataReportCount (100));
}

} // namespace
} // namespace brevane

// The real tarvik-sim, started headless in a private device directory, spoken to as the
// kelhidcom library speaks to a virtual device.
#include "helpers/SimProcess.h"
#include "helpers/HostConversation.h"
#include "helpers/HostReports.h"
#include "helpers/HostSocket.h"
#include "helpers/Wait.h"

#include <juce_graphics/juce_graphics.h>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace
{
using brevane::test::SimProcess;
using brevane::test::host::Bytes;
using brevane::test::host::report;
using Clock = std::chrono::steady_clock;

// Generous: the sanitizer builds start slowly on a busy machine.
constexpr auto startDeadline = std::chrono::seconds (30);
// Shorter than startDeadline because it is used once the simulator is already up, for answers,
// closing and exit.
constexpr auto answerDeadline = std::chrono::seconds (10);

// Tells only that the path is there. Whether a program listens on it takes a connection to find
// out.
bool exists (const std::string& path)
{
    struct stat info
    {
    };
    return lstat (path.c_str(), &info) == 0;
}

//==============================================================================
/** The library's end of one device connection. */
class Host
{
public:
    // A failed connection is kept as a negative descriptor, so check connected() before using the
    // other methods.
    explicit Host (const std::string& socketPath)
        : fd (brevane::test::host::connectToDevice (socketPath))
    {
    }

    ~Host()
    {
        if (fd >= 0)
            close (fd);
    }

    bool connected() const { return fd >= 0; }

    bool write (const Bytes& report) const
    {
        // True only when a whole report of 64 bytes went out; a closed peer gives false, not a
        // SIGPIPE.
        return send (fd, report.data(), report.size(), MSG_NOSIGNAL) == 64;
    }

    /** @return the next message, or nothing when none came in time or the device closed. */
    Bytes read (Clock::duration limit = answerDeadline) const
    {
        pollfd readable{fd, POLLIN, 0};
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds> (limit).count();
        if (poll (&readable, 1, static_cast<int> (ms)) <= 0)
            return {};
        // Larger than a report, so an overlong answer compares unequal instead of being trimmed to
        // a match.
        std::uint8_t buffer[128];
        const auto got = recv (fd, buffer, sizeof (buffer), 0);
        return got > 0 ? Bytes (buffer, buffer + got) : Bytes{};
    }

    /** @return true once the device has closed its end (within @p limit). */
    bool closedByDevice (Clock::duration limit) const
    {
        // poll also reports a closed connection as an event, so this wait ends at the close as
        // well as at a message.
        pollfd readable{fd, POLLIN, 0};
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds> (limit).count();
        if (poll (&readable, 1, static_cast<int> (ms)) <= 0)
            return false;
        std::uint8_t buffer[128];
        // Only 0 means closed. An answer still waiting in the queue would be taken here and give
        // false, so read the expected answers first.
        return recv (fd, buffer, sizeof (buffer), MSG_DONTWAIT) == 0;
    }

private:
    int fd;
};

//==============================================================================
class SimProcessTest : public testing::Test
{
protected:
    // Owner-only, because the simulator refuses a directory that group or others can write.
    void SetUp() override { ASSERT_EQ (mkdir (devices.c_str(), 0700), 0); }

    // Has to come before devices and socketPath, which are built from it in the order of
    // declaration.
    brevane::test::TemporaryFolder folder;
    const std::string devices = folder.path() + "/devices";
    const std::string socketPath = devices + "/8-tarvik.sock";
};

TEST_F (SimProcessTest, ServesATransferAndADeleteThenLeavesNoSocketBehind)
{
    SimProcess sim (devices);
    ASSERT_TRUE (sim.started());
    // The program needs time to start, and a connection tried before the socket file exists would
    // fail.
    ASSERT_TRUE (brevane::test::waitUntil ([&] { return exists (socketPath); }, startDeadline))
        << sim.err();
    // The line follows the socket file.
    EXPECT_TRUE (brevane::test::waitUntil (
        [&] { return sim.out().find ("listening on " + socketPath) != std::string::npos; },
        startDeadline))
        << sim.out();

    Host host (socketPath);
    ASSERT_TRUE (host.connected());

    brevane::test::host::transferThenDelete (host, juce::File (sim.storedPicture()));

    // A faulty report is named on standard error and not answered.
    ASSERT_TRUE (host.write (report ({0, 0xD7, 0, 9})));
    // The report sent is 0, 0xD7, 0, 9, so the 9 is the byte at offset 3 that the message has to
    // name.
    EXPECT_TRUE (brevane::test::waitUntil (
        [&] { return sim.err().find ("non-zero byte at offset 3") != std::string::npos; },
        answerDeadline))
        << sim.err();

    sim.signal (SIGTERM);
    const auto status = sim.waitForExit (answerDeadline);
    ASSERT_TRUE (status.has_value());
    // Status 0 shows that the simulator handled SIGTERM and ended by itself.
    EXPECT_EQ (*status, 0) << sim.err();
    EXPECT_FALSE (exists (socketPath));
    // The host has kept its end open until now, so an end of stream can only come from the
    // device's side.
    EXPECT_TRUE (host.closedByDevice (answerDeadline));
}

TEST_F (SimProcessTest, VanishesAfterItsReportsWithShortAnswers)
{
    // Vanish after a single report, with answers one byte short of the full 64.
    SimProcess sim (devices, {"--vanish-after", "1", "--answer-size", "63"});
    ASSERT_TRUE (sim.started());
    ASSERT_TRUE (brevane::test::waitUntil ([&] { return exists (socketPath); }, startDeadline))
        << sim.err();

    Host host (socketPath);
    ASSERT_TRUE (host.connected());
    ASSERT_TRUE (host.write (report ({0, 0xD0, 0})));
    // Both acknowledgements of that one report must still arrive before the device goes. Reading
    // them also empties the queue for closedByDevice.
    for (int i = 0; i < 2; ++i)
    {
        auto answer = report ({0, 0xD8});
        answer.resize (63);
        EXPECT_EQ (host.read(), answer);
    }
    EXPECT_TRUE (host.closedByDevice (answerDeadline));
    // Polled on its own, as the connection may close a moment before the file is removed.
    EXPECT_TRUE (brevane::test::waitUntil ([&] { return !exists (socketPath); }, answerDeadline));

    // The device has vanished but the process must still be running, and must end in good order on
    // SIGINT as well.
    sim.signal (SIGINT);
    const auto status = sim.waitForExit (answerDeadline);
    ASSERT_TRUE (status.has_value());
    EXPECT_EQ (*status, 0) << sim.err();
}

TEST_F (SimProcessTest, RefusesADeviceDirectoryOthersCanWrite)
{
    // Set with chmod because the umask can strip bits from the mode given to mkdir.
    ASSERT_EQ (chmod (devices.c_str(), 0777), 0);
    SimProcess sim (devices);
    ASSERT_TRUE (sim.started());
    // Uses the longer limit, since the refusal comes only after the program has started.
    const auto status = sim.waitForExit (startDeadline);
    ASSERT_TRUE (status.has_value());
    EXPECT_NE (*status, 0);
    EXPECT_NE (sim.err().find ("can be written by group or others"), std::string::npos)
        << sim.err();
    EXPECT_FALSE (exists (socketPath));
}

TEST_F (SimProcessTest, LeavesALiveDeviceOfTheSameLabelAlone)
{
    SimProcess first (devices);
    // The first simulator must own the socket before the second starts; otherwise either could win
    // the name.
    ASSERT_TRUE (brevane::test::waitUntil ([&] { return exists (socketPath); }, startDeadline))
        << first.err();

    // Neither gets a --label, so both want the same socket path.
    SimProcess other (devices);
    const auto otherStatus = other.waitForExit (startDeadline);
    ASSERT_TRUE (otherStatus.has_value());
    EXPECT_NE (*otherStatus, 0);
    EXPECT_NE (other.err().find ("another device already listens"), std::string::npos)
        << other.err();

    // The path must still lead to the first simulator: the refused one may neither remove nor
    // replace the socket file.
    Host host (socketPath);
    ASSERT_TRUE (host.connected()) << "the first one still listens";
    ASSERT_TRUE (host.write (report ({0, 0xD0, 0})));
    // Reads one acknowledgement, which is enough to show that the first simulator still answers.
    EXPECT_EQ (host.read(), report ({0, 0xD8}));

    first.signal (SIGTERM);
    const auto firstStatus = first.waitForExit (answerDeadline);
    ASSERT_TRUE (firstStatus.has_value());
    EXPECT_EQ (*firstStatus, 0) << first.err();
    EXPECT_FALSE (exists (socketPath));
}

} // namespace

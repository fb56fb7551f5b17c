// The controller's server on its Linux transport, in this process: plugging, unplugging, one host
// at a time.
#include "DeviceServer.h"
#include "helpers/HostReports.h"
#include "helpers/HostSocket.h"
#include "helpers/Process.h"
#include "helpers/Wait.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

namespace brevane::sim
{
namespace
{
using Clock = std::chrono::steady_clock;
// Bounds waitFor only: readMessage passes its own 10000 ms to poll, so a change here does not
// reach it.
constexpr auto deadline = std::chrono::seconds (10);

/** Polls @p condition until it holds, within a generous deadline. */
bool waitFor (const std::function<bool()>& condition)
{
    return test::waitUntil (condition, deadline);
}

// lstat looks at the path itself and follows no link. A failure of any kind, such as a missing
// parent folder, reads as "not there".
bool exists (const std::string& path)
{
    struct stat info
    {
    };
    return lstat (path.c_str(), &info) == 0;
}

/** @return the next message's length, 0 when the device closed, -1 on time-out. */
int readMessage (int fd, std::vector<std::uint8_t>& message)
{
    pollfd readable{fd, POLLIN, 0};
    // A silent device must fail the test, not hang it. Time-out (0) and poll error (negative) both
    // become -1, which keeps 0 free to mean a closed connection.
    if (poll (&readable, 1, 10000) <= 0)
        return -1;
    // Twice the 64 bytes the tests expect, so an answer that is too long shows up as a wrong
    // length instead of being cut to fit.
    message.resize (128);
    const auto got = recv (fd, message.data(), message.size(), 0);
    // On a close or an error got is 0 or -1; the message is then left empty, and the -1 never
    // reaches the cast.
    message.resize (got > 0 ? static_cast<std::size_t> (got) : 0);
    return static_cast<int> (got);
}

class DeviceSocketTest : public testing::Test
{
protected:
    // Makes a new transport on each call, because the unique_ptr is handed over to the server. The
    // label here and the one in socketPath must stay the same.
    std::unique_ptr<DeviceTransport> transport()
    {
        std::string problem;
        auto made = makeDeviceTransport (folder, "deck_1", problem);
        EXPECT_EQ (problem, "");
        return made;
    }

    // Must stay the first member: folder is initialised from it, and socketPath from folder, in
    // the order of declaration.
    test::TemporaryFolder scratch;
    const std::string folder = scratch.path();
    const std::string socketPath = folder + "/8-deck_1.sock";
};

TEST_F (DeviceSocketTest, UnplugsAndPlugsInAgainAsTheHostSeesIt)
{
    ControllerModel model;
    DeviceServer device (model, nullptr, transport(), 1000);
    ASSERT_EQ (device.start(), "");
    EXPECT_EQ (device.endpointPath(), socketPath);
    EXPECT_TRUE (exists (socketPath));
    EXPECT_TRUE (device.status().plugged);

    auto host = test::host::connectToDevice (socketPath);
    ASSERT_GE (host, 0);
    // On a Unix socket connect can succeed before the other side has accepted, so the status is
    // polled and not read once.
    EXPECT_TRUE (waitFor ([&] { return device.status().hostConnected; }));

    // The button: unplug...
    device.setPlugged (false);
    std::vector<std::uint8_t> message;
    // 0 means the device closed the connection; a device that merely stayed quiet would give -1.
    EXPECT_EQ (readMessage (host, message), 0) << "the host sees the controller go";
    close (host);
    // Wait for the status before looking at the file and the host flag: the test does not count on
    // setPlugged being complete when it returns.
    EXPECT_TRUE (waitFor ([&] { return !device.status().plugged; }));
    EXPECT_FALSE (exists (socketPath));
    EXPECT_FALSE (device.status().hostConnected);

    // ...and plug in again.
    device.setPlugged (true);
    ASSERT_TRUE (waitFor ([&] { return device.status().plugged; }));
    EXPECT_TRUE (exists (socketPath));
    host = test::host::connectToDevice (socketPath);
    ASSERT_GE (host, 0);
    const auto report = test::host::startReport (0, 0);
    // MSG_NOSIGNAL turns a vanished peer into an error result; without it SIGPIPE would end the
    // whole test program.
    ASSERT_EQ (send (host, report.data(), report.size(), MSG_NOSIGNAL), 64);
    EXPECT_EQ (readMessage (host, message), 64);
    EXPECT_EQ (message[1], 0xD8);
    // One report was sent over both connections together, so the count must be exactly 1.
    EXPECT_TRUE (waitFor ([&] { return device.status().reportsReceived == 1; }));
    close (host);

    device.stop();
    // Checked while the server object still exists, so it is stop() and not the destructor that
    // has to remove the file.
    EXPECT_FALSE (exists (socketPath));
}

TEST_F (DeviceSocketTest, ServesOneHostAtATime)
{
    ControllerModel model;
    DeviceServer device (model, nullptr, transport(), 0);
    ASSERT_EQ (device.start(), "");

    const auto first = test::host::connectToDevice (socketPath);
    ASSERT_GE (first, 0);
    // The first host must be known to the server before the second connects, or the test could not
    // say which of them is to be turned away.
    ASSERT_TRUE (waitFor ([&] { return device.status().hostConnected; }));
    const auto second = test::host::connectToDevice (socketPath);
    // Being turned away does not show in connect, which still succeeds; it shows as a closed
    // connection at the first read.
    ASSERT_GE (second, 0);
    std::vector<std::uint8_t> message;
    EXPECT_EQ (readMessage (second, message), 0) << "turned away";

    const auto report = test::host::startReport (0, 0);
    ASSERT_EQ (send (first, report.data(), report.size(), MSG_NOSIGNAL), 64);
    EXPECT_EQ (readMessage (first, message), 64) << "the first host is still served";

    // Once the first has gone, the next one is taken.
    close (first);
    // Without this wait the third host could arrive while the first still counts as connected, and
    // be turned away like the second.
    ASSERT_TRUE (waitFor ([&] { return !device.status().hostConnected; }));
    const auto third = test::host::connectToDevice (socketPath);
    ASSERT_GE (third, 0);
    ASSERT_EQ (send (third, report.data(), report.size(), MSG_NOSIGNAL), 64);
    EXPECT_EQ (readMessage (third, message), 64);
    close (second);
    close (third);
}

TEST_F (DeviceSocketTest, NamesTheLengthOfAMessageThatIsNoReport)
{
    ControllerModel model;
    DeviceServer device (model, nullptr, transport(), 0);
    ASSERT_EQ (device.start(), "");
    const auto host = test::host::connectToDevice (socketPath);
    ASSERT_GE (host, 0);

    // One length well above the 64 bytes of a report and one just below. Both go over the same
    // connection, so a bad message must not cost the host its place.
    for (const std::size_t size : {300u, 63u})
    {
        const std::vector<std::uint8_t> message (size, 0);
        ASSERT_EQ (send (host, message.data(), size, MSG_NOSIGNAL), static_cast<ssize_t> (size));
        // For the first round this is "is 300 bytes long": the complaint has to give the full
        // length sent, not the part that fits a report.
        const auto expected = "is " + std::to_string (size) + " bytes long";
        EXPECT_TRUE (waitFor (
            [&] { return device.status().lastComplaint.find (expected) != std::string::npos; }))
            << device.status().lastComplaint;
    }
    close (host);
}

TEST_F (DeviceSocketTest, ReplacesAStaleSocketFileButNoOtherFile)
{
    // A socket file nobody listens on, as a crashed controller leaves it.
    {
        // bind creates the socket file and close does not remove it, which leaves a file without a
        // listener.
        const auto stale = socket (AF_UNIX, SOCK_SEQPACKET, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // The address was zeroed and one byte is held back, so the path stays zero-terminated.
        socketPath.copy (address.sun_path, sizeof (address.sun_path) - 1);
        ASSERT_EQ (bind (stale, reinterpret_cast<sockaddr*> (&address), sizeof (address)), 0);
        close (stale);
    }
    ControllerModel model;
    {
        // The scope ends without a call to stop(), so the check after it shows that the destructor
        // removes the socket file too.
        DeviceServer device (model, nullptr, transport(), 0);
        ASSERT_EQ (device.start(), "");
        const auto host = test::host::connectToDevice (socketPath);
        EXPECT_GE (host, 0);
        close (host);
    }
    EXPECT_FALSE (exists (socketPath));

    // Needs the path to be free: create_directory returns false when the directory is already
    // there.
    ASSERT_TRUE (std::filesystem::create_directory (socketPath));
    DeviceServer device (model, nullptr, transport(), 0);
    EXPECT_NE (device.start().find ("is not a socket"), std::string::npos);
    EXPECT_TRUE (std::filesystem::is_directory (socketPath));
}

} // namespace
} // namespace brevane::sim

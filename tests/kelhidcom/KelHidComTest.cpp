// The HID library against devices played by the test over the socket contract. Notices go to
// a recording window handle, so these tests need no message loop.
#include "LibraryContract.h"
#include "helpers/NoticeRecorder.h"
#include "helpers/RerunInChild.h"
#include "helpers/VirtualDevicePeer.h"
#include "helpers/Wait.h"
#include <kelhidcom/KelHidCom.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <functional>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace brevane
{
namespace
{
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using test::ScopedDeviceDirectory;
using test::VirtualDevicePeer;

using test::arrival;
using test::input;
using test::listed;
using test::Notice;
using test::removal;

/** A socket file at @p path, listening or not; returns the descriptor. */
int rawSocket (const std::string& path, bool listening)
{
    const int fd = ::socket (AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The address starts zeroed and the last byte is left alone, so the path stays terminated even
    // if it has to be cut.
    std::strncpy (address.sun_path, path.c_str(), sizeof (address.sun_path) - 1);
    // Binding is what makes the file appear in the folder. Until listen is called as well, a
    // connection to it is refused.
    EXPECT_EQ (::bind (fd, reinterpret_cast<const sockaddr*> (&address), sizeof (address)), 0);
    if (listening)
    {
        EXPECT_EQ (::listen (fd, 4), 0);
    }
    // The caller closes the descriptor. Closing it leaves the file in place, which
    // IgnoresASocketNobodyListensOn relies on.
    return fd;
}

// The place of startLibrary in a test matters: a device plugged in before it must be found at the
// start, one plugged in after it must be noticed while the library runs. Peers are locals of the
// test body, so they are gone before the fixture and its directory are.
class KelHidComLibrary : public test::LibraryTest
{
protected:
    ScopedDeviceDirectory directory;
};

/** The virtual devices of Linux for the contract that every system's library keeps. */
struct SocketDevices
{
    using Directory = ScopedDeviceDirectory;
    using Peer = VirtualDevicePeer;
    using Recorder = test::NoticeRecorder;

    static constexpr const char* name = "Sockets";

    static bool allTaken (Peer& peer) { return peer.waitUntilTaken(); }
};

// Runs every test of the shared suite with the directory, peer and recorder named in
// SocketDevices.
INSTANTIATE_TYPED_TEST_SUITE_P (Virtual, LibraryContract, SocketDevices, DevicesName);

//==============================================================================
TEST_F (KelHidComLibrary, ConnectsPresentDevicesBeforeStartReturnsInTheOrderOfTheirNames)
{
    // Created and plugged in out of order, so that numbering by creation would give a different
    // list from numbering by name.
    VirtualDevicePeer b (directory.path(), 8, "b");
    VirtualDevicePeer a (directory.path(), 3, "a");
    VirtualDevicePeer c (directory.path(), 8, "c");
    // 32 characters is the longest label that is accepted; the 33 of tooLong are one too many. The
    // capital L sorts before the small letters, which puts this device ahead of "8-b".
    VirtualDevicePeer longest (directory.path(), 8, std::string (32, 'L'));
    for (auto* peer : {&b, &a, &c, &longest})
        ASSERT_TRUE (peer->plugIn());

    // Names the library must not take for devices.
    VirtualDevicePeer noLabel (directory.path(), 8, "");
    VirtualDevicePeer tooLong (directory.path(), 8, std::string (33, 'x'));
    VirtualDevicePeer space (directory.path(), 8, "has space");
    VirtualDevicePeer dot (directory.path(), 8, "dot.ted");
    for (auto* peer : {&noLabel, &tooLong, &space, &dot})
        ASSERT_TRUE (peer->plugIn());
    // These two listen like real devices, so only their names can keep them out: one has no number
    // as its type, the other does not end in ".sock".
    const int noType = rawSocket (directory.path() + "/x-a.sock", true);
    const int wrongEnd = rawSocket (directory.path() + "/8-a.socket", true);

    startLibrary();

    // Without waiting: "3-a" < "8-LLL..." < "8-b" < "8-c".
    ASSERT_EQ (listed(), (std::vector<std::int32_t>{0, 1, 2, 3}));
    EXPECT_EQ (HID_GetDeviceType (0), 3);
    for (std::int32_t n : {1, 2, 3})
        EXPECT_EQ (HID_GetDeviceType (n), 8);
    // One past the last device: a number that was not given out has the type -1.
    EXPECT_EQ (HID_GetDeviceType (4), -1);
    EXPECT_EQ (recorder.notices(),
               (std::vector<Notice>{
                   {arrival, 0, {}}, {arrival, 1, {}}, {arrival, 2, {}}, {arrival, 3, {}}}));

    // Each number reaches its own device.
    VirtualDevicePeer* byNumber[] = {&a, &longest, &b, &c};
    // The first byte of each report is the number it was written to, so a report that reaches the
    // wrong device shows.
    for (std::uint8_t n = 0; n < 4; ++n)
        ASSERT_NE (HID_Write (n, reportWith (n).data(), 64), 0);
    for (std::uint8_t n = 0; n < 4; ++n)
    {
        // HID_Write may return before the peer has read the report, hence the wait before looking
        // at it.
        ASSERT_TRUE (byNumber[n]->waitForReports (1));
        EXPECT_EQ (byNumber[n]->received()[0][0], n);
    }
    // No connection at all, so the names were turned down before the sockets were tried.
    for (auto* peer : {&noLabel, &tooLong, &space, &dot})
        EXPECT_EQ (peer->connectionCount(), 0);

    ::close (noType);
    ::close (wrongEnd);
}

TEST_F (KelHidComLibrary, NoticesANewDeviceWithin250Milliseconds)
{
    // The folder is still empty here, so both arrivals below must come from watching it, not from
    // the scan at the start.
    startLibrary();

    VirtualDevicePeer peer (directory.path());
    // Taken before plugIn, so the time that plugging in needs counts against the 250 ms too.
    const auto plugged = Clock::now();
    ASSERT_TRUE (peer.plugIn());
    ASSERT_TRUE (recorder.waitFor (arrival, 1));
    EXPECT_LE (recorder.notices()[0].when - plugged, 250ms);

    // A device that binds its socket before it listens is found too, once it listens.
    const auto bound = Clock::now();
    // The file is there before anyone listens, so a first attempt to connect may be refused. The
    // library has to find the device all the same once it listens.
    const int late = rawSocket (directory.path() + "/8-late.sock", false);
    ASSERT_EQ (::listen (late, 4), 0);
    ASSERT_TRUE (recorder.waitFor (arrival, 2));
    EXPECT_LE (recorder.notices()[1].when - bound, 250ms);
    EXPECT_EQ (listed(), (std::vector<std::int32_t>{0, 1}));
    ::close (late);
}

TEST_F (KelHidComLibrary, ConnectsEachDeviceOnceHoweverFastTheyCome)
{
    startLibrary();
    std::vector<std::unique_ptr<VirtualDevicePeer>> peers;
    // No waiting between the devices, so that many arrive while earlier ones are still being
    // handled.
    for (int i = 0; i < 20; ++i)
    {
        peers.push_back (
            std::make_unique<VirtualDevicePeer> (directory.path(), 8, "p" + std::to_string (i)));
        ASSERT_TRUE (peers.back()->plugIn());
    }
    // One more, later: once it is announced, every event before it has been handled.
    ASSERT_TRUE (recorder.waitFor (arrival, 20));
    VirtualDevicePeer last (directory.path(), 8, "last");
    ASSERT_TRUE (last.plugIn());
    ASSERT_TRUE (recorder.waitFor (arrival, 21));

    // waitFor only shows that at least 21 arrivals came; the exact count shows that none was
    // announced twice.
    EXPECT_EQ (recorder.count (arrival), 21u);
    EXPECT_EQ (listed().size(), 21u);
    for (const auto& peer : peers)
    {
        EXPECT_TRUE (peer->waitForConnections (1));
        // The wait above is for at least one connection, this check for no second one.
        EXPECT_EQ (peer->connectionCount(), 1);
    }
}

TEST_F (KelHidComLibrary, PostsTheNoticesOfADeviceInTheOrderOfItsEventsAndDropsItsInputWhenItGoes)
{
    startLibrary();
    VirtualDevicePeer peer (directory.path());
    ASSERT_TRUE (peer.plugIn());
    ASSERT_TRUE (peer.waitForConnections (1));
    for (std::uint8_t code : {0xD8, 0xD8, 0xDC})
        ASSERT_TRUE (peer.sendAnswer (code));
    // Unplugged straight after the last answer, without waiting for the inputs: the removal must
    // still be posted behind all three.
    peer.unplug();
    ASSERT_TRUE (recorder.waitFor (removal, 1));

    EXPECT_EQ (
        recorder.noticesFor (0),
        (std::vector<Notice>{
            {arrival, 0, {}}, {input, 0, {}}, {input, 0, {}}, {input, 0, {}}, {removal, 0, {}}}));
    std::array<std::uint8_t, 64> buffer{};
    // Goes in as the room in the buffer and comes back as the bytes delivered, here 0. The three
    // answers were never fetched, and they went with the device.
    std::int32_t count = 64;
    EXPECT_EQ (HID_Input (0, buffer.data(), &count), 0);
    EXPECT_EQ (count, 0);
}

TEST_F (KelHidComLibrary, HoldsTheOldest1024ReportsOfADeviceAndDropsTheNewestPastThat)
{
    startLibrary();
    VirtualDevicePeer peer (directory.path());
    ASSERT_TRUE (peer.plugIn());
    ASSERT_TRUE (recorder.waitFor (arrival, 1));

    // Puts the number into bytes 2 and 3, low byte first, since one byte could not tell 1100
    // reports apart: 1099 is 0x044B and becomes 0x4B, 0x04.
    auto numbered = [] (unsigned i)
    {
        std::array<std::uint8_t, 64> report{};
        report[2] = static_cast<std::uint8_t> (i & 0xFF);
        report[3] = static_cast<std::uint8_t> (i >> 8);
        return report;
    };
    // Reports 0 to 1023 fill the queue, and the 76 from 1024 to 1099 find it full.
    for (unsigned i = 0; i < 1100; ++i)
        ASSERT_TRUE (peer.send (numbered (i).data(), 64));
    // All of them must have been taken from the socket before room is made. Otherwise one still on
    // its way could get the free place meant for report 5000.
    ASSERT_TRUE (peer.waitUntilTaken());
    ASSERT_TRUE (recorder.waitFor (input, 1024));

    // One taken makes room for exactly one more: the next report sent, not one dropped before.
    std::array<std::uint8_t, 64> buffer{};
    std::int32_t count = 64;
    ASSERT_NE (HID_Input (0, buffer.data(), &count), 0);
    EXPECT_EQ (buffer[2] | (buffer[3] << 8), 0);
    ASSERT_TRUE (peer.send (numbered (5000).data(), 64));
    ASSERT_TRUE (recorder.waitFor (input, 1025));

    // Report 0 is already out, so 1 to 1023 follow in order and 5000 comes last.
    for (unsigned expected = 1; expected < 1024; ++expected)
    {
        // Set again before each call, because HID_Input overwrites it.
        count = 64;
        ASSERT_NE (HID_Input (0, buffer.data(), &count), 0);
        ASSERT_EQ (static_cast<unsigned> (buffer[2] | (buffer[3] << 8)), expected);
    }
    count = 64;
    ASSERT_NE (HID_Input (0, buffer.data(), &count), 0);
    EXPECT_EQ (buffer[2] | (buffer[3] << 8), 5000);
    count = 64;
    EXPECT_EQ (HID_Input (0, buffer.data(), &count), 0);
    // 1024 held at first and one more later: a dropped report posts no notice.
    EXPECT_EQ (recorder.count (input), 1025u);
}

TEST_F (KelHidComLibrary, AWriteToADeviceThatDoesNotReadGivesUpAfterTwoSeconds)
{
    VirtualDevicePeer peer (directory.path());
    ASSERT_TRUE (peer.plugIn());
    // Switched off before the library connects, so that nothing drains the socket and the writes
    // fill it.
    peer.setReading (false);
    startLibrary();

    const auto report = reportWith (0);
    // The first writes succeed because the socket still has room, and how many depends on the
    // system. The limit lets the test fail instead of running on if no write is ever refused.
    for (int written = 0; written < 100'000; ++written)
    {
        const auto began = Clock::now();
        if (HID_Write (0, report.data(), 64) == 0)
        {
            const auto took = Clock::now() - began;
            // A little under two seconds is allowed for, and the upper limit is wide so that a
            // busy machine does not fail the test.
            EXPECT_GE (took, 1900ms);
            EXPECT_LT (took, 6000ms);
            EXPECT_GT (written, 0);
            return;
        }
    }
    FAIL() << "every write was taken";
}

TEST_F (KelHidComLibrary, AWaitingWriteReturnsAtOnceWhenTheDeviceGoesAndBlocksNoOtherCall)
{
    VirtualDevicePeer peer (directory.path());
    ASSERT_TRUE (peer.plugIn());
    peer.setReading (false);
    startLibrary();
    // Sent before the writes begin, so that a report lies ready for the HID_Input call made while
    // the writer is held up.
    ASSERT_TRUE (peer.sendAnswer (0xD8));
    ASSERT_TRUE (recorder.waitFor (input, 1));

    // Clock ticks of the writer's last call. While callBegan is the later of the two, the writer
    // is inside HID_Write.
    std::atomic<std::int64_t> callBegan{0};
    std::atomic<std::int64_t> lastReturned{0};
    std::atomic<bool> done{false};
    auto since = [] (Clock::time_point t) { return t.time_since_epoch().count(); };
    std::thread writer (
        [&]
        {
            const auto report = reportWith (0);
            for (;;)
            {
                callBegan = since (Clock::now());
                const auto result = HID_Write (0, report.data(), 64);
                lastReturned = since (Clock::now());
                if (result == 0)
                    break;
            }
            done = true;
        });

    // Wait until the writer has been inside one call for a while: the socket is full.
    test::waitUntil (
        [&]
        {
            // 300 ms inside one call is far longer than a write that finds room needs, yet well
            // short of the two seconds after which it would give up by itself.
            return done || (callBegan > lastReturned &&
                            Clock::now().time_since_epoch().count() - callBegan >=
                                std::chrono::duration_cast<Clock::duration> (300ms).count());
        },
        10s);
    // A writer that is done by now had a write fail while the device was still there, and the
    // checks below would prove nothing.
    ASSERT_FALSE (done);

    // Meanwhile the other calls answer at once.
    const auto othersBegan = Clock::now();
    // If the waiting write held something these calls need, they would come back only after it and
    // miss the 500 ms.
    EXPECT_EQ (listed(), std::vector<std::int32_t>{0});
    std::array<std::uint8_t, 64> buffer{};
    std::int32_t count = 64;
    EXPECT_NE (HID_Input (0, buffer.data(), &count), 0);
    EXPECT_EQ (count, 64);
    EXPECT_LT (Clock::now() - othersBegan, 500ms);

    const auto unplugged = Clock::now();
    peer.unplug();
    writer.join();
    // The held call had run for about 300 ms, so its own limit lay some 1.7 s ahead when the wait
    // ended. Returning within one second means the unplugging released it.
    EXPECT_LT (Clock::duration (lastReturned.load()) - unplugged.time_since_epoch(), 1000ms);
    EXPECT_EQ (HID_Write (0, buffer.data(), 64), 0);
}

TEST_F (KelHidComLibrary, IgnoresASocketNobodyListensOn)
{
    // Closing the descriptor leaves the file behind with nobody to answer, as a device program
    // that crashed would.
    const int crashed = rawSocket (directory.path() + "/8-crashed.sock", false);
    ::close (crashed);
    VirtualDevicePeer peer (directory.path(), 8, "live");
    ASSERT_TRUE (peer.plugIn());

    startLibrary();
    // "8-crashed" comes before "8-live" by name, yet the live device is number 0: a socket that
    // refuses uses up no number.
    EXPECT_EQ (listed(), std::vector<std::int32_t>{0});
    EXPECT_TRUE (peer.isConnected() || peer.waitForConnections (1));
}

TEST_F (KelHidComLibrary, AWithdrawnWindowGetsNoNotices)
{
    startLibrary();
    HID_SetCallback (nullptr, 0, 0, 0);
    VirtualDevicePeer peer (directory.path());
    ASSERT_TRUE (peer.plugIn());
    ASSERT_TRUE (peer.waitForConnections (1));
    ASSERT_TRUE (peer.sendAnswer (0xD8));
    // Waiting until the answer is taken gives the library the chance to post an arrival and an
    // input, so an empty list does not merely mean that it was read too early.
    ASSERT_TRUE (peer.waitUntilTaken());
    peer.unplug();
    EXPECT_TRUE (recorder.notices().empty());
}

TEST_F (KelHidComLibrary, SurvivesADeviceThatFloodsWithAnythingAndVanishes)
{
    startLibrary();
    auto hostile = std::make_unique<VirtualDevicePeer> (directory.path(), 8, "hostile");
    ASSERT_TRUE (hostile->plugIn());
    ASSERT_TRUE (hostile->waitForConnections (1));

    std::atomic<bool> stopWriting{false};
    // Writes run against the flood and the disappearance. The thread ends on the flag or on the
    // first write that fails, whichever comes first.
    std::thread writer (
        [&]
        {
            const auto report = reportWith (0);
            while (!stopWriting)
                if (HID_Write (0, report.data(), 64) == 0)
                    break;
        });

    // The fixed seed gives the same sequence of messages in every run, so a failure can be
    // repeated.
    std::mt19937 random (1234);
    std::vector<std::uint8_t> message (300);
    for (int i = 0; i < 3000; ++i)
    {
        // Both ends are included: messages run from empty to 300 bytes, well past the 64 of a
        // report.
        const auto size = std::uniform_int_distribution<std::size_t> (0, message.size()) (random);
        for (std::size_t j = 0; j < size; ++j)
            message[j] = static_cast<std::uint8_t> (random());
        hostile->send (message.data(), size);
    }
    hostile.reset(); // gone without a word, mid-stream
    ASSERT_TRUE (recorder.waitFor (removal, 1));
    stopWriting = true;
    writer.join();
    EXPECT_TRUE (listed().empty());

    VirtualDevicePeer next (directory.path(), 8, "next");
    ASSERT_TRUE (next.plugIn());
    ASSERT_TRUE (recorder.waitFor (arrival, 2));
    // The new device is number 1, as the 0 of the one that vanished is not given out again.
    EXPECT_EQ (listed(), std::vector<std::int32_t>{1});
}

/** KELHIDCOM_BACKENDS, set in a child process of its own for each case: what the library then
    serves of a virtual device that is plugged in, and what it says as it starts. */
struct BackendChoice
{
    const char* name;
    const char* backends;
    bool served;
    // Compared with everything written to stderr during the start, so one extra line fails the
    // case.
    const char* said; // when served
};

void PrintTo (const BackendChoice& c, std::ostream* out)
{
    *out << c.name;
}

class KelHidComBackends : public KelHidComLibrary, public testing::WithParamInterface<BackendChoice>
{
};

TEST_P (KelHidComBackends, ServesOnlyTheBackendsNamedAndSaysOnceWhichNameItDoesNotKnow)
{
    const auto& c = GetParam();
    // In the parent the call runs this test again in a child and returns true, so nothing is left
    // to do here. In the child it returns false and the test goes on with the variable set.
    if (test::rerunInChildProcess ({{"KELHIDCOM_BACKENDS", c.backends}}))
        return;

    VirtualDevicePeer peer (directory.path());
    ASSERT_TRUE (peer.plugIn());
    // Capture has to begin before the library starts, since the message is written during the
    // start.
    testing::internal::CaptureStderr();
    startLibrary();
    const auto said = testing::internal::GetCapturedStderr();
    if (c.served)
    {
        EXPECT_EQ (listed(), std::vector<std::int32_t>{0});
        EXPECT_EQ (said, c.said);
    }
    else
    {
        EXPECT_TRUE (listed().empty());
        EXPECT_EQ (peer.connectionCount(), 0);
    }
}

// The second value also shows that spaces around a name are ignored, and that the empty name after
// the last comma is not reported as unknown.
INSTANTIATE_TEST_SUITE_P (
    Chosen, KelHidComBackends,
    testing::Values (BackendChoice{"OtherOnly", "hidraw", false, nullptr},
                     BackendChoice{"SpacedWithAnUnknownName", " virtual , bogus,", true,
                                   "kelhidcom: KELHIDCOM_BACKENDS: unknown backend 'bogus' "
                                   "ignored (known: virtual, hidraw)\n"}),
    [] (const auto& test) { return std::string (test.param.name); });

//==============================================================================
struct RefusedDirectory
{
    const char* name;
    const char* reason;
    // Changes the folder after a device was plugged in and before the library starts, so that
    // there is something to refuse.
    std::function<void (const std::string& path)> spoil;
    bool needsRoot;
};

void PrintTo (const RefusedDirectory& c, std::ostream* out)
{
    *out << c.name;
}

class KelHidComDirectory : public KelHidComLibrary,
                           public testing::WithParamInterface<RefusedDirectory>
{
};

TEST_P (KelHidComDirectory, IsRefusedWithOneLineWhenOthersCouldPlantDevices)
{
    const auto& c = GetParam();
    // Only root may give a folder to another user, so without it the case is skipped rather than
    // failed.
    if (c.needsRoot && ::geteuid() != 0)
        GTEST_SKIP() << "changing a folder's owner needs root";

    const auto& path = directory.path();
    VirtualDevicePeer peer (path);
    ASSERT_TRUE (peer.plugIn());
    c.spoil (path);

    testing::internal::CaptureStderr();
    startLibrary();
    const auto said = testing::internal::GetCapturedStderr();

    EXPECT_TRUE (listed().empty());
    EXPECT_EQ (peer.connectionCount(), 0);
    // Exactly one line, which must name both the folder and the reason.
    EXPECT_EQ (std::count (said.begin(), said.end(), '\n'), 1) << said;
    EXPECT_NE (said.find (path), std::string::npos) << said;
    EXPECT_NE (said.find (c.reason), std::string::npos) << said;
}

// Mode 0730 gives others nothing and the group no right to read, so the right to write is enough
// for a refusal even when it belongs to the group alone.
INSTANTIATE_TEST_SUITE_P (
    Spoilt, KelHidComDirectory,
    testing::Values (
        RefusedDirectory{"OpenToOthers", "writable by group or others",
                         [] (const std::string& p) { ::chmod (p.c_str(), 0777); }, false},
        RefusedDirectory{"OpenToGroup", "writable by group or others",
                         [] (const std::string& p) { ::chmod (p.c_str(), 0730); }, false},
        RefusedDirectory{
            "OwnedBySomeoneElse", "not owned by the current user",
            [] (const std::string& p) { ASSERT_EQ (::chown (p.c_str(), 4242, 4242), 0); }, true},
        RefusedDirectory{"AFileInItsPlace", "is not a directory",
                         [] (const std::string& p)
                         {
                             // Takes the peer's socket away with the folder, then an ordinary file
                             // is created under the same path.
                             std::filesystem::remove_all (p);
                             ::close (::creat (p.c_str(), 0600));
                         },
                         false}),
    [] (const auto& test) { return std::string (test.param.name); });

TEST_F (KelHidComLibrary, CreatesAMissingDirectoryForItsUserAlone)
{
    const auto& path = directory.path();
    // Works only on an empty folder, so no device may be plugged in before this.
    ASSERT_EQ (::rmdir (path.c_str()), 0);
    ::umask (0);
    // With the umask at 0 nothing is masked out of the mode, so the 0700 checked below must come
    // from the library itself.
    startLibrary();
    ::umask (022);

    struct stat info
    {
    };
    ASSERT_EQ (::stat (path.c_str(), &info), 0);
    EXPECT_TRUE (S_ISDIR (info.st_mode));
    EXPECT_EQ (info.st_mode & 0777, 0700u);
    EXPECT_EQ (info.st_uid, ::geteuid());
}

} // namespace
} // namespace brevane

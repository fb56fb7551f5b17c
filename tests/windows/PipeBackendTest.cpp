// The HID library on Windows against devices played by the test over the named-pipe contract: a
// pipe of the test's own and a marker naming it. Notices go to a message-only window on a thread
// of its own, so these tests need no message loop.
#include "ChildProcess.h"
#include "PipeDevicePeer.h"
#include "WindowNoticeRecorder.h"
#include "helpers/Wait.h"
#include "kelhidcom/LibraryContract.h"

#include <kelhidcom/KelHidCom.h>

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <thread>

namespace brevane
{
namespace
{
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using test::arrival;
using test::input;
using test::listed;
using test::Notice;
using test::PipeDevicePeer;
using test::removal;

class PipeLibrary : public test::LibraryTestOf<test::WindowNoticeRecorder>
{
protected:
    test::ScopedPipeDirectory directory;
};

/** The virtual devices of Windows for the contract that every system's library keeps. */
struct PipeDevices
{
    using Directory = test::ScopedPipeDirectory;
    using Peer = PipeDevicePeer;
    using Recorder = test::WindowNoticeRecorder;

    // A pipe's messages are read in their order: once the last is announced, every one before
    // it has been read.
    static constexpr const char* name = "Pipes";

    static bool allTaken (Peer&) { return true; }
};

INSTANTIATE_TYPED_TEST_SUITE_P (Virtual, LibraryContract, PipeDevices, DevicesName);

//==============================================================================
TEST_F (PipeLibrary, ConnectsPresentDevicesBeforeStartReturnsInTheOrderOfTheirNames)
{
    PipeDevicePeer b (directory.path(), 8, "b");
    PipeDevicePeer a (directory.path(), 3, "a");
    PipeDevicePeer c (directory.path(), 8, "c");
    PipeDevicePeer noLabel (directory.path(), 8, "");
    for (auto* peer : {&b, &a, &c, &noLabel})
        ASSERT_TRUE (peer->plugIn());

    startLibrary();

    // Without waiting: "3-a" < "8-b" < "8-c".
    ASSERT_EQ (listed(), (std::vector<std::int32_t>{0, 1, 2}));
    EXPECT_EQ (HID_GetDeviceType (0), 3);
    EXPECT_EQ (HID_GetDeviceType (1), 8);
    EXPECT_EQ (HID_GetDeviceType (3), -1);
    ASSERT_TRUE (recorder.waitFor (arrival, 3));
    EXPECT_EQ (recorder.notices(),
               (std::vector<Notice>{{arrival, 0, {}}, {arrival, 1, {}}, {arrival, 2, {}}}));

    // Each number reaches its own device.
    PipeDevicePeer* byNumber[] = {&a, &b, &c};
    for (std::uint8_t n = 0; n < 3; ++n)
        ASSERT_NE (HID_Write (n, reportWith (n).data(), 64), 0);
    for (std::uint8_t n = 0; n < 3; ++n)
    {
        ASSERT_TRUE (byNumber[n]->waitForReports (1));
        const auto sent = reportWith (n);
        EXPECT_EQ (byNumber[n]->received()[0], PipeDevicePeer::Report (sent.begin(), sent.end()));
    }
    EXPECT_EQ (noLabel.connectionCount(), 0);
}

/** A device that does not read, with its pipe full: the next write waits. */
class PipeFull : public PipeLibrary
{
protected:
    void SetUp() override
    {
        peer.setReading (false);
        ASSERT_TRUE (peer.plugIn());
        startLibrary();
        for (DWORD i = 0; i < PipeDevicePeer::reportsBuffered; ++i)
            ASSERT_NE (HID_Write (0, report.data(), 64), 0);
    }

    PipeDevicePeer peer{directory.path()};
    const std::array<std::uint8_t, 64> report = reportWith (0);
};

TEST_F (PipeFull, AWriteThatTheDeviceDoesNotTakeGivesUpAfterTwoSecondsWhileItsInputStillArrives)
{
    std::atomic<bool> done{false};
    std::atomic<std::int64_t> tookMs{0};
    std::thread writer (
        [&]
        {
            const auto began = Clock::now();
            for (int i = 0; i < 100 && HID_Write (0, report.data(), 64) != 0; ++i)
            {
            }
            tookMs = std::chrono::duration_cast<std::chrono::milliseconds> (Clock::now() - began)
                         .count();
            done = true;
        });

    // While the writer waits, the device's answers still reach the program.
    ASSERT_TRUE (peer.sendAnswer (0xD8, 63));
    ASSERT_TRUE (recorder.waitFor (input, 1));
    EXPECT_FALSE (done);
    std::array<std::uint8_t, 64> buffer{};
    std::int32_t count = 64;
    EXPECT_NE (HID_Input (0, buffer.data(), &count), 0);
    EXPECT_EQ (count, 63);

    writer.join();
    EXPECT_GE (tookMs, 1900);
    EXPECT_LT (tookMs, 6000);
    EXPECT_EQ (listed(), std::vector<std::int32_t>{0}); // slow, not gone

    // Once the device reads again, writes go through again.
    peer.setReading (true);
    ASSERT_NE (HID_Write (0, report.data(), 64), 0);
}

TEST_F (PipeFull, AWaitingWriteReturnsAtOnceWhenTheDeviceGoes)
{
    std::atomic<bool> writing{false};
    std::atomic<bool> done{false};
    std::thread writer (
        [&]
        {
            writing = true;
            EXPECT_EQ (HID_Write (0, report.data(), 64), 0);
            done = true;
        });
    ASSERT_TRUE (test::waitUntil ([&] { return writing.load(); }, 10s));
    EXPECT_FALSE (done);

    const auto unplugged = Clock::now();
    peer.unplug();
    writer.join();
    EXPECT_LT (Clock::now() - unplugged, 1000ms);
    ASSERT_TRUE (recorder.waitFor (removal, 1));
    EXPECT_EQ (HID_Write (0, report.data(), 64), 0);
}

//==============================================================================
struct IgnoredMarker
{
    const char* name;
    std::string content;
};

void PrintTo (const IgnoredMarker& c, std::ostream* out)
{
    *out << c.name;
}

class PipeMarkers : public PipeLibrary, public testing::WithParamInterface<IgnoredMarker>
{
};

TEST_P (PipeMarkers, AreIgnoredBesideLiveDevices)
{
    test::writeMarker (directory.path(), L"8-ignored.pipe", GetParam().content);
    PipeDevicePeer live (directory.path(), 8, "live");
    ASSERT_TRUE (live.plugIn());

    startLibrary();
    EXPECT_EQ (listed(), std::vector<std::int32_t>{0});

    // A device that comes later is seen after the library has looked at the marker again.
    PipeDevicePeer later (directory.path(), 8, "later");
    ASSERT_TRUE (later.plugIn());
    ASSERT_TRUE (recorder.waitFor (arrival, 2));
    EXPECT_EQ (listed(), (std::vector<std::int32_t>{0, 1}));
    EXPECT_EQ (recorder.count (arrival), 2u);
}

INSTANTIATE_TEST_SUITE_P (
    NoDevice, PipeMarkers,
    testing::Values (IgnoredMarker{"NoPipeBehindIt", "\\\\.\\pipe\\kelhidcom-test-crashed\n"},
                     IgnoredMarker{"Empty", ""},
                     IgnoredMarker{"OnAnotherMachine", "\\\\elsewhere\\pipe\\kelhidcom\n"},
                     IgnoredMarker{"LeavingThePipes", "\\\\.\\pipe\\..\\C:\\x\n"},
                     IgnoredMarker{"NotUtf8", "\\\\.\\pipe\\\xff\xfe\n"}),
    [] (const auto& test) { return std::string (test.param.name); });

TEST_F (PipeLibrary, TakesAMarkerWithAByteOrderMarkAndAWindowsLineEnd)
{
    PipeDevicePeer peer (directory.path());
    ASSERT_TRUE (peer.plugIn());
    const auto pipe = peer.pipeName();
    test::writeMarker (directory.path(), peer.markerName(),
                       "\xEF\xBB\xBF" + std::string (pipe.begin(), pipe.end()) + "\r\n");

    startLibrary();
    EXPECT_EQ (listed(), std::vector<std::int32_t>{0});
}

/** KELHIDCOM_BACKENDS, in a child process of its own for each value. */
class PipeBackends : public PipeLibrary, public testing::WithParamInterface<const wchar_t*>
{
};

TEST_P (PipeBackends, ServeVirtualDevicesOnlyWhenTheBackendsNamedIncludeThem)
{
    const std::wstring backends = GetParam();
    if (test::rerunInChildProcess ({{L"KELHIDCOM_BACKENDS", backends}}))
        return;

    PipeDevicePeer peer (directory.path());
    ASSERT_TRUE (peer.plugIn());
    testing::internal::CaptureStderr();
    startLibrary();
    const auto said = testing::internal::GetCapturedStderr();
    if (backends == L"none")
    {
        EXPECT_TRUE (listed().empty());
        EXPECT_NE (said.find ("unknown backend 'none' ignored"), std::string::npos) << said;
    }
    else
    {
        EXPECT_EQ (listed(), std::vector<std::int32_t>{0});
    }
}

INSTANTIATE_TEST_SUITE_P (Named, PipeBackends, testing::Values (L"none", L" virtual "),
                          [] (const auto& row)
                          { return std::string (row.param[0] == L'n' ? "None" : "Virtual"); });

TEST_F (PipeLibrary, CreatesAMissingDeviceDirectory)
{
    const auto& made = directory.path();
    ASSERT_TRUE (RemoveDirectoryW (made.c_str()));
    startLibrary();
    EXPECT_NE (GetFileAttributesW (made.c_str()), INVALID_FILE_ATTRIBUTES);
}

} // namespace
} // namespace brevane

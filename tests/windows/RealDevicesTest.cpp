// Real controllers on Windows, in process: where the device table lives, when a controller of
// it is out of reach, and one device's reads and writes (HidLink) against a message-mode named
// pipe that stands in for a HID interface, one message per report: framing both ways, a peer
// that stops taking reports, and a peer that goes. The system's own HID devices are tested
// through brevane-cli.exe (real-devices.sh).
#include "ChildProcess.h"
#include "helpers/Wait.h"
#include "hidinfo/Access.h"
#include "hidinfo/DeviceTable.h"
#include "windows/Discovery.h"
#include "windows/HidLink.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <array>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <numeric>
#include <optional>
#include <string>
#include <vector>

namespace brevane
{
namespace
{
namespace fs = std::filesystem;
using kelhidcom::Framing;
using kelhidcom::HidLink;
using kelhidcom::LengthFraming;
using test::waitUntil;

/** A folder of its own under the temporary folder, removed at the end. */
struct TempFolder
{
    TempFolder()
        : path (fs::temp_directory_path() /
                ("kelhidcom-test-" + std::to_string (GetCurrentProcessId()) + "-" +
                 std::to_string (++count)))
    {
        fs::create_directories (path);
    }
    ~TempFolder()
    {
        std::error_code ignored;
        fs::remove_all (path, ignored);
    }

    void write (const fs::path& name, const std::string& text) const
    {
        writeUnder (path, name, text);
    }

    static void writeUnder (const fs::path& folder, const fs::path& name, const std::string& text)
    {
        fs::create_directories ((folder / name).parent_path());
        std::ofstream (folder / name) << text;
    }

    fs::path path;
    static inline int count = 0;
};

/** What the parent named in @p variable for the child process that runs the test
    (rerunInChildProcess): a folder or file of the parent's. */
fs::path namedForTheChild (const wchar_t* variable)
{
    const wchar_t* value = _wgetenv (variable);
    return value != nullptr ? fs::path (value) : fs::path();
}

TEST (DeviceTableWindows, TheMachinesFilesInNameOrderThenTheUsers)
{
    const TempFolder roaming, machine; // the parent's: the child finds them in its environment
    if (test::rerunInChildProcess ({{L"KELHIDCOM_DEVICE_TABLE", L""},
                                    {L"APPDATA", roaming.path.wstring()},
                                    {L"PROGRAMDATA", machine.path.wstring()}}))
        return;
    const auto roamingFolder = namedForTheChild (L"APPDATA");
    const auto machineFolder = namedForTheChild (L"PROGRAMDATA");

    const auto user = (roamingFolder / "kelhidcom" / "devices.conf").u8string();
    EXPECT_EQ (kelhidcom::userTablePath(), user);
    EXPECT_EQ (fs::u8path (kelhidcom::shippedTableFolder()).filename(), "devices.d");

    TempFolder::writeUnder (machineFolder, "kelhidcom/devices.d/b.conf", "1:2 type=1\n");
    TempFolder::writeUnder (machineFolder, "kelhidcom/devices.d/a.conf",
                            "1:2 type=2\r\n1:3 type=3\r\n");
    TempFolder::writeUnder (machineFolder, "kelhidcom/devices.d/notes.txt", "not a table");
    TempFolder::writeUnder (roamingFolder, "kelhidcom/devices.conf", "1:2 type=8\n");
    const auto folder = machineFolder / "kelhidcom" / "devices.d";
    const auto files = kelhidcom::tableFiles();
    ASSERT_GE (files.size(), 3u);
    EXPECT_EQ (std::vector<std::string> (files.end() - 3, files.end()),
               (std::vector<std::string>{(folder / "a.conf").u8string(),
                                         (folder / "b.conf").u8string(), user}));

    std::vector<kelhidcom::TableProblem> problems;
    const auto table = kelhidcom::loadDeviceTable (problems);
    EXPECT_TRUE (problems.empty());
    ASSERT_NE (table.find (1, 2, std::nullopt, std::nullopt), nullptr);
    EXPECT_EQ (table.find (1, 2, std::nullopt, std::nullopt)->type, 8); // the user's line wins
    ASSERT_NE (table.find (1, 3, std::nullopt, std::nullopt), nullptr); // CR LF lines read
}

TEST (DeviceTableWindows, TheEnvironmentsFileReplacesThem)
{
    const TempFolder folder;
    if (test::rerunInChildProcess (
            {{L"KELHIDCOM_DEVICE_TABLE", (folder.path / "only.conf").wstring()}}))
        return;
    const auto only = namedForTheChild (L"KELHIDCOM_DEVICE_TABLE").u8string();
    EXPECT_EQ (kelhidcom::tableFiles(), std::vector<std::string>{only});
    EXPECT_EQ (kelhidcom::userTablePath(), only);
}

TEST (AccessWindows, OnlyAControllerOfTheTableThatCannotBeUsedIsOutOfReach)
{
    // Wine's keyboard (845e:0002, usage 1:6) has no output report: no framing fits it.
    const struct
    {
        const char* table;
        std::int32_t type;
        bool outOfReach;
    } rows[] = {
        {"845e:0002 type=8\n", 8, true},
        {"845e:0002 type=8\n", 3, false},                 // not the type asked about
        {"845e:0002 type=8 usage=0001:0002\n", 8, false}, // names another collection
        {"# nothing\n", 8, false},
    };
    const TempFolder folder; // the parent's: the child finds the table in its environment
    if (test::rerunInChildProcess (
            {{L"KELHIDCOM_DEVICE_TABLE", (folder.path / "devices.conf").wstring()}}))
        return;
    const auto table = namedForTheChild (L"KELHIDCOM_DEVICE_TABLE");
    // Wine brings its HID devices up on its own time after a new prefix's first start.
    TempFolder::writeUnder (table.parent_path(), table.filename(), rows[0].table);
    waitUntil ([] { return kelhidcom::tableDeviceOutOfReach (8); }, std::chrono::seconds (60));
    for (const auto& row : rows)
    {
        TempFolder::writeUnder (table.parent_path(), table.filename(), row.table);
        EXPECT_EQ (kelhidcom::tableDeviceOutOfReach (row.type), row.outOfReach)
            << row.table << "type " << row.type;
    }
}

TEST (AccessWindows, AFailedOpenSaysInUseCannotBeOpenedOrGone)
{
    // Wine shares every HID device whatever a program asks, so the errors are given here.
    using kelhidcom::DeviceState;
    const struct
    {
        DWORD error;
        std::optional<DeviceState> state; // nothing: gone
        const char* said;
    } rows[] = {
        {ERROR_SHARING_VIOLATION, DeviceState::inUse,
         "in use - another program holds it: quit it or wait for it to let go"},
        {ERROR_ACCESS_DENIED, DeviceState::cannotOpen, "cannot be opened - "},
        {ERROR_GEN_FAILURE, DeviceState::cannotOpen, ": unplug it and plug it in again"},
        {ERROR_FILE_NOT_FOUND, std::nullopt, ""},
        {ERROR_DEVICE_NOT_CONNECTED, std::nullopt, ""},
    };
    for (const auto& row : rows)
    {
        const auto diagnosis = kelhidcom::diagnoseOpenFailure (row.error);
        ASSERT_EQ (diagnosis.has_value(), row.state.has_value()) << row.error;
        if (!diagnosis)
            continue;
        EXPECT_EQ (diagnosis->state, *row.state) << row.error;
        EXPECT_NE (kelhidcom::describe (*diagnosis).find (row.said), std::string::npos)
            << kelhidcom::describe (*diagnosis);
    }
}

//==============================================================================
/** A message-mode named pipe: the device's end, served by the test, and the end a HidLink
    takes as the HID interface. */
class PipeDevice
{
public:
    PipeDevice()
    {
        const auto name = L"\\\\.\\pipe\\kelhidcom-link-test-" +
                          std::to_wstring (GetCurrentProcessId()) + L"-" +
                          std::to_wstring (++count);
        // No buffer to speak of: a report waits until the device reads it, as on a USB
        // endpoint that takes one report at a time.
        server = CreateNamedPipeW (name.c_str(), PIPE_ACCESS_DUPLEX,
                                   PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT, 1, 0, 0,
                                   0, nullptr);
        client = CreateFileW (name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                              FILE_FLAG_OVERLAPPED, nullptr);
    }

    ~PipeDevice()
    {
        goAway();
        if (client != INVALID_HANDLE_VALUE)
            CloseHandle (client);
    }

    /** The interface's end, for a link to take. */
    HANDLE take() { return std::exchange (client, INVALID_HANDLE_VALUE); }

    /** One report as the device reads it. */
    std::vector<std::uint8_t> read()
    {
        std::vector<std::uint8_t> message (256);
        DWORD got = 0;
        if (!ReadFile (server, message.data(), static_cast<DWORD> (message.size()), &got, nullptr))
            got = 0;
        message.resize (got);
        return message;
    }

    void send (const std::vector<std::uint8_t>& report)
    {
        DWORD put = 0;
        WriteFile (server, report.data(), static_cast<DWORD> (report.size()), &put, nullptr);
    }

    void goAway()
    {
        if (server != INVALID_HANDLE_VALUE)
            CloseHandle (server);
        server = INVALID_HANDLE_VALUE;
    }

    bool ready() const { return server != INVALID_HANDLE_VALUE && client != INVALID_HANDLE_VALUE; }

private:
    HANDLE server = INVALID_HANDLE_VALUE;
    HANDLE client = INVALID_HANDLE_VALUE;
    static inline int count = 0;
};

/** What a link hands on. */
struct Received
{
    std::mutex mutex;
    std::vector<std::vector<std::uint8_t>> reports;
    std::atomic<int> failures{0};

    std::size_t count()
    {
        const std::lock_guard<std::mutex> lock (mutex);
        return reports.size();
    }
};

std::array<std::uint8_t, 64> countingReport()
{
    std::array<std::uint8_t, 64> report{};
    std::iota (report.begin() + 1, report.end(), std::uint8_t{1});
    return report;
}

constexpr auto patience = std::chrono::seconds (10);

/** A link to a pipe device whose reports are 64 bytes long: 65 with the report ID byte. */
class HidLinkWindows : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (device.ready());
        link = HidLink::create (
            device.take(), LengthFraming{Framing{Framing::Kind::payload}, 65, 65},
            [this] (const std::uint8_t* data, std::size_t size)
            {
                const std::lock_guard<std::mutex> lock (received.mutex);
                received.reports.emplace_back (data, data + size);
            },
            [this] { ++received.failures; });
        ASSERT_NE (link, nullptr);
    }

    PipeDevice device;
    Received received;
    std::shared_ptr<HidLink> link;
};

TEST_F (HidLinkWindows, WritesAndReadsReportsWithTheReportIdByteInFront)
{
    const auto report = countingReport();
    std::thread writer ([&] { EXPECT_TRUE (link->write (report.data(), 2000)); });
    const auto written = device.read();
    writer.join();
    ASSERT_EQ (written.size(), 65u);
    EXPECT_EQ (written[0], 0);
    EXPECT_TRUE (std::equal (report.begin(), report.end(), written.begin() + 1));

    // As Windows reads a 64-byte report: 65 bytes, report ID 0 first. One of another report ID
    // is dropped.
    std::vector<std::uint8_t> answer (65, 0);
    answer[1] = 0xD8;
    answer[2] = 0x01;
    device.send (std::vector<std::uint8_t> (65, 7));
    device.send (answer);
    ASSERT_TRUE (waitUntil ([&] { return received.count() == 1; }, patience));
    EXPECT_EQ (received.reports[0], std::vector<std::uint8_t> (answer.begin() + 1, answer.end()));
    EXPECT_EQ (received.failures, 0);
}

TEST_F (HidLinkWindows, AWriteTheDeviceDoesNotTakeIsCancelledInTimeAndInputStillArrives)
{
    // The device reads nothing: after whatever the pipe holds, a write is not taken.
    const auto report = countingReport();
    int taken = 0;
    while (taken < 1000 && link->write (report.data(), 200))
        ++taken;
    ASSERT_LT (taken, 1000) << "the pipe never stopped taking reports";
    EXPECT_FALSE (link->write (report.data(), 100)); // and the next waits its time, no longer

    device.send (std::vector<std::uint8_t> (65, 0));
    ASSERT_TRUE (waitUntil ([&] { return received.count() == 1; }, patience));

    // Disconnecting does not wait for the cancelled write, and ends the link for writers.
    link->disconnect();
    EXPECT_FALSE (link->write (report.data(), 2000));
    EXPECT_EQ (received.failures, 0);
}

TEST_F (HidLinkWindows, ADeviceThatGoesFailsTheLinkOnce)
{
    device.goAway();
    ASSERT_TRUE (waitUntil ([&] { return link->hasFailed(); }, patience));
    EXPECT_EQ (received.failures, 1);
    const auto report = countingReport();
    EXPECT_FALSE (link->write (report.data(), 2000));
}

} // namespace
} // namespace brevane

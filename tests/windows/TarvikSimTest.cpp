// tarvik-sim.exe, started in a private device directory and state folder, spoken to over its named
// pipe as the HID library speaks to a virtual device.
#include "ChildProcess.h"
#include "helpers/HostConversation.h"
#include "helpers/HostReports.h"
#include "helpers/Wait.h"

#include <juce_graphics/juce_graphics.h>

#include <gtest/gtest.h>

#include <windows.h>
// After windows.h, which they need.
#include <aclapi.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace
{
using brevane::test::host::Bytes;
using brevane::test::host::report;
namespace fs = std::filesystem;

// Generous: a Wine process starts slowly on a busy machine.
constexpr auto startDeadline = std::chrono::seconds (60);
constexpr auto answerDeadline = std::chrono::seconds (10);
// The same ten seconds as answerDeadline, in the form the Win32 waits take. Change the two
// together.
constexpr DWORD answerDeadlineMs = 10000;

bool waitUntil (const std::function<bool()>& condition,
                std::chrono::milliseconds limit = answerDeadline)
{
    return brevane::test::waitUntil (condition, limit);
}

// Opens the file anew on each call, so a polling test sees what has been written since. A file
// that is missing or cannot be opened gives an empty string, not an error. Binary mode leaves line
// ends as they are, which the exact comparison of the marker relies on.
std::string readText (const fs::path& path)
{
    std::ifstream file (path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

/** @p text, in UTF-8 as the marker holds it, as the system's wide text. */
std::wstring wide (const std::string& text)
{
    // UTF-16 never needs more units than UTF-8 needs bytes, so the byte count is room enough. A
    // two-byte letter becomes one unit, and the resize cuts off the unit left over. Empty text
    // converts to nothing and stays empty.
    std::wstring result (text.size(), L'\0');
    result.resize (static_cast<std::size_t> (
        MultiByteToWideChar (CP_UTF8, 0, text.data(), static_cast<int> (text.size()), result.data(),
                             static_cast<int> (result.size()))));
    return result;
}

//==============================================================================
/** A fresh folder under the user's temporary folder, removed with everything in it. */
class ScratchFolder
{
public:
    ScratchFolder()
    {
        // The counter separates the folders made by one process and the process id separates
        // processes. The second folder made by process 412 is "tarvik-sim-test-412-2".
        static int made = 0;
        path = fs::temp_directory_path() /
               ("tarvik-sim-test-" + std::to_string (GetCurrentProcessId()) + "-" +
                std::to_string (++made));
        fs::create_directories (path);
    }
    ~ScratchFolder()
    {
        // With an error code remove_all reports a failure instead of throwing, which a destructor
        // must not do. What cannot be removed stays behind.
        std::error_code ignored;
        fs::remove_all (path, ignored);
    }

    fs::path path;
};

/** tarvik-sim.exe from beside this program, with its device directory and state folder in
    @p folder and its output kept there. The constructor waits until its marker is in place or it
    has ended. Dropped while still running, it is ended at once (the marker stays, in a folder
    that goes). */
class Sim
{
public:
    // The counter is raised for the output name and only read for the error name, so the first Sim
    // writes out-1.txt and err-1.txt. This relies on output being declared before errors, because
    // members are initialised in the order of their declaration.
    Sim (const fs::path& folder, const std::vector<std::string>& options, bool headless = true)
        : devices (folder / "devices")
        , state (folder / "state")
        , output (folder / ("out-" + std::to_string (++started) + ".txt"))
        , errors (folder / ("err-" + std::to_string (started) + ".txt"))
    {
        fs::create_directories (devices);
        std::wstring command =
            L"\"" + program().wstring() + L"\" --state-dir \"" + state.wstring() + L"\"";
        if (headless)
            command += L" --headless";
        // The paths above are quoted but the options are not, so an option containing a space
        // would reach the program as two arguments.
        for (const auto& option : options)
            command += L" " + wide (option);

        // The TRUE marks both file handles as inheritable. Together with the TRUE passed to
        // CreateProcessW it lets the child write to them as its standard output and error.
        SECURITY_ATTRIBUTES inheritable{sizeof (inheritable), nullptr, TRUE};
        // Sharing for reading lets out() and err() read the files while the child still has them
        // open.
        const auto out = CreateFileW (output.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inheritable,
                                      CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        const auto err = CreateFileW (errors.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inheritable,
                                      CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        STARTUPINFOW startup{};
        startup.cb = sizeof (startup);
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdOutput = out;
        startup.hStdError = err;

        auto environment =
            brevane::test::environmentBlockWith ({{L"KELHIDCOM_DEVICE_DIR", devices.wstring()}});
        // CreateProcessW may write into the command line it is given, so the command has to be a
        // modifiable buffer and not a literal or a const string.
        running = CreateProcessW (nullptr, command.data(), nullptr, nullptr, TRUE,
                                  CREATE_UNICODE_ENVIRONMENT, environment.data(), nullptr, &startup,
                                  &process);
        // The child has its own inherited copies by now. These two are closed whether or not it
        // started.
        CloseHandle (out);
        CloseHandle (err);

        // The exit check ends the wait early for a program that refuses to serve, such as the
        // second one on a marker already in use. Otherwise that case would take the full sixty
        // seconds.
        if (running)
            waitUntil ([this] { return isReady() || exitStatus().has_value(); }, startDeadline);
    }

    ~Sim()
    {
        // Without a started process there are no handles to close.
        if (!running)
            return;
        if (!exitStatus().has_value())
        {
            // TerminateProcess returns before the process has gone. The wait makes sure it has let
            // go of its files before the scratch folder is removed. The status 9 sets this ending
            // apart from a normal one with 0.
            TerminateProcess (process.hProcess, 9);
            WaitForSingleObject (process.hProcess, INFINITE);
        }
        CloseHandle (process.hThread);
        CloseHandle (process.hProcess);
    }

    // exitStatus() also gives nothing for a process that was never created, so running has to be
    // asked first.
    bool isRunning() { return running && !exitStatus().has_value(); }
    /** True once its marker names its pipe. */
    bool isReady() const
    {
        // The marker must end with this process's own id and a newline. For process 412 that is
        // "-412\n", with something before it. A stale marker from another process fails the test,
        // and so does one whose last line is not yet complete.
        const auto named = readText (marker());
        const auto ending = "-" + std::to_string (id()) + "\n";
        return named.size() > ending.size() &&
               named.compare (named.size() - ending.size(), ending.size(), ending) == 0;
    }
    DWORD id() const { return process.dwProcessId; }
    fs::path marker (const std::string& label = "tarvik") const
    {
        return devices / ("8-" + label + ".pipe");
    }
    fs::path storedPicture() const { return state / "picture.jpg"; }
    std::string out() const { return readText (output); }
    std::string err() const { return readText (errors); }

    /** Its status once it has ended. */
    std::optional<DWORD> exitStatus()
    {
        // The zero timeout only asks whether the process has ended. The wait decides this and not
        // the status value, because a program may itself exit with the number of STILL_ACTIVE.
        DWORD status = STILL_ACTIVE;
        if (WaitForSingleObject (process.hProcess, 0) != WAIT_OBJECT_0 ||
            !GetExitCodeProcess (process.hProcess, &status))
            return std::nullopt;
        return status;
    }

    // Waits at most ten seconds. A process still running after that gives nothing, so callers
    // check has_value() before they read the status.
    std::optional<DWORD> waitForExit()
    {
        WaitForSingleObject (process.hProcess, answerDeadlineMs);
        return exitStatus();
    }

    const fs::path devices;

private:
    // Found from this program's own path and not from the working directory, so the tests can be
    // started from any folder.
    static fs::path program()
    {
        wchar_t self[MAX_PATH] = {};
        GetModuleFileNameW (nullptr, self, MAX_PATH);
        return fs::path (self).parent_path() / "tarvik-sim.exe";
    }

    // Shared by all Sims of this program, so two of them in the same folder still write to
    // separate files.
    static inline int started = 0;
    const fs::path state;
    const fs::path output;
    const fs::path errors;
    PROCESS_INFORMATION process{};
    bool running = false;
};

//==============================================================================
/** The library's end of one device connection: the pipe named in a marker, in message mode. */
class PipeHost
{
public:
    explicit PipeHost (const fs::path& marker)
    {
        auto name = readText (marker);
        // Takes the first line without its newline, or the whole text if there is none. A missing
        // marker gives an empty name, the open fails, and connected() is false.
        name = name.substr (0, name.find ('\n'));
        pipe = CreateFileW (wide (name).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                            OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
        // A client's handle starts out reading bytes, even on a message pipe. This mode makes one
        // ReadFile return one message, which lets the tests compare answers by length as well as
        // content.
        DWORD mode = PIPE_READMODE_MESSAGE;
        if (pipe != INVALID_HANDLE_VALUE)
            SetNamedPipeHandleState (pipe, &mode, nullptr, nullptr);
        // A manual-reset event, because finish() waits on it and GetOverlappedResult may wait on
        // it again. The first wait must not use up the signal, and finish() resets it by hand.
        done.hEvent = CreateEventW (nullptr, TRUE, FALSE, nullptr);
    }

    ~PipeHost()
    {
        close();
        CloseHandle (done.hEvent);
    }

    bool connected() const { return pipe != INVALID_HANDLE_VALUE; }
    HANDLE handle() const { return pipe; }

    // May be called more than once. The handle is set to invalid, so the destructor does not close
    // it again after a test has closed the connection itself.
    void close()
    {
        if (connected())
            CloseHandle (pipe);
        pipe = INVALID_HANDLE_VALUE;
    }

    bool write (const Bytes& message)
    {
        // The operands run from left to right, so finish() has filled in the count before it is
        // compared with the message size.
        DWORD sent = 0;
        return finish (WriteFile (pipe, message.data(), static_cast<DWORD> (message.size()),
                                  nullptr, &done),
                       sent) &&
               sent == message.size();
    }

    /** The next message; nothing when none came in time or the device closed its end. */
    std::optional<Bytes> read()
    {
        // A message longer than 256 bytes makes the read fail with ERROR_MORE_DATA and so comes
        // back as nothing.
        Bytes message (256);
        DWORD got = 0;
        if (!finish (ReadFile (pipe, message.data(), static_cast<DWORD> (message.size()), nullptr,
                               &done),
                     got))
            return std::nullopt;
        message.resize (got);
        return message;
    }

    /** True once the device has closed its end, with nothing left to read. */
    bool closedByDevice()
    {
        // A message still waiting makes the read succeed, so the answer is false and that message
        // is used up. A read that runs out of time ends as cancelled, which is neither of the two
        // errors below, so a silent device does not count as a closed one.
        Bytes message (256);
        DWORD got = 0;
        return !finish (ReadFile (pipe, message.data(), static_cast<DWORD> (message.size()),
                                  nullptr, &done),
                        got) &&
               (lastError == ERROR_BROKEN_PIPE || lastError == ERROR_PIPE_NOT_CONNECTED);
    }

private:
    /** Waits for the overlapped call just made (which returned @p started). */
    bool finish (BOOL started, DWORD& count)
    {
        // Read before any other call can overwrite it. ERROR_IO_PENDING is the ordinary case of an
        // overlapped call under way; any other error means nothing was started and there is
        // nothing to wait for.
        lastError = started ? ERROR_SUCCESS : GetLastError();
        if (!started && lastError != ERROR_IO_PENDING)
            return false;
        // After the time limit the call is cancelled, but the system may use the caller's buffer
        // and the OVERLAPPED until the cancellation is complete. GetOverlappedResult waits for
        // that, so nothing is pending on return. A call that finished just before the cancellation
        // still counts as a success.
        if (WaitForSingleObject (done.hEvent, answerDeadlineMs) != WAIT_OBJECT_0)
            CancelIoEx (pipe, &done);
        const auto ok = GetOverlappedResult (pipe, &done, &count, TRUE);
        lastError = ok ? ERROR_SUCCESS : GetLastError();
        ResetEvent (done.hEvent);
        return ok;
    }

    HANDLE pipe = INVALID_HANDLE_VALUE;
    // One structure serves reads and writes alike, so only one operation may be under way at a
    // time. finish() sees to that by returning after the operation has ended.
    OVERLAPPED done{};
    DWORD lastError = ERROR_SUCCESS;
};

std::wstring userName()
{
    wchar_t name[257] = {};
    DWORD size = 257;
    GetUserNameW (name, &size);
    return name;
}

/** The security identifier of the user this program runs as. */
std::vector<std::uint8_t> userSid()
{
    HANDLE token = nullptr;
    OpenProcessToken (GetCurrentProcess(), TOKEN_QUERY, &token);
    // The first call has no buffer and fails, but it reports the size needed. The second one fills
    // a buffer of that size.
    DWORD size = 0;
    GetTokenInformation (token, TokenUser, nullptr, 0, &size);
    std::vector<std::uint8_t> user (size);
    GetTokenInformation (token, TokenUser, user.data(), size, &size);
    CloseHandle (token);
    const auto sid = reinterpret_cast<TOKEN_USER*> (user.data())->User.Sid;
    const auto* bytes = static_cast<const std::uint8_t*> (sid);
    // The identifier lies inside the local buffer, so its bytes are copied out. A returned pointer
    // would outlive what it points to.
    return {bytes, bytes + GetLengthSid (sid)};
}

//==============================================================================
class TarvikSimWindows : public testing::Test
{
protected:
    // Destroyed after the locals of the test body, so each Sim has ended and closed its files
    // before the folder is removed.
    ScratchFolder folder;
};

TEST_F (TarvikSimWindows, NamesItsPipeInItsMarkerAndLetsOnlyThisUserOpenIt)
{
    Sim sim (folder.path, {});
    ASSERT_TRUE (sim.isRunning()) << sim.err();
    ASSERT_TRUE (fs::exists (sim.marker())) << sim.err();

    // The comparison covers the whole file: one line with the user's name, the marker's label and
    // the process id, and nothing after its newline.
    const auto expected = L"\\\\.\\pipe\\kelhidcom-" + userName() + L"-8-tarvik-" +
                          std::to_wstring (sim.id()) + L"\n";
    EXPECT_EQ (wide (readText (sim.marker())), expected);
    EXPECT_TRUE (waitUntil (
        [&]
        { return sim.out().find ("listening on " + sim.marker().string()) != std::string::npos; }))
        << sim.out();

    PipeHost host (sim.marker());
    ASSERT_TRUE (host.connected());
    DWORD mode = 0;
    ASSERT_TRUE (GetNamedPipeInfo (host.handle(), &mode, nullptr, nullptr, nullptr));
    // This is the type the pipe was created with by the server, not the read mode PipeHost sets on
    // its own end.
    EXPECT_NE (mode & PIPE_TYPE_MESSAGE, 0u);

    // One entry in its access list, protected from inheritance, for this user.
    PACL access = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    ASSERT_EQ (GetSecurityInfo (host.handle(), SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                                nullptr, &access, nullptr, &descriptor),
               ERROR_SUCCESS);
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    GetSecurityDescriptorControl (descriptor, &control, &revision);
    EXPECT_NE (control & SE_DACL_PROTECTED, 0);
    // A null list would mean access for everyone, so it is ruled out before the entries are
    // counted.
    ASSERT_NE (access, nullptr);
    ASSERT_EQ (access->AceCount, 1);
    ACCESS_ALLOWED_ACE* entry = nullptr;
    ASSERT_TRUE (GetAce (access, 0, reinterpret_cast<void**> (&entry)));
    EXPECT_EQ (entry->Header.AceType, ACCESS_ALLOWED_ACE_TYPE);
    auto user = userSid();
    // The identifier is stored in the entry itself and begins at SidStart, so the address of that
    // field is the identifier. The entry's type is checked first because other types may be laid
    // out differently.
    EXPECT_TRUE (EqualSid (&entry->SidStart, user.data()));
    // The access list and its entry point into this descriptor, so it is freed after the last look
    // at them.
    LocalFree (descriptor);
}

TEST_F (TarvikSimWindows, ServesATransferAndADeleteOverItsPipe)
{
    Sim sim (folder.path, {});
    ASSERT_TRUE (sim.isRunning()) << sim.err();
    PipeHost host (sim.marker());
    ASSERT_TRUE (host.connected());

    brevane::test::host::transferThenDelete (host, juce::File (sim.storedPicture().c_str()));
}

TEST_F (TarvikSimWindows, VanishesAfterItsReportsWithShortAnswers)
{
    Sim sim (folder.path, {"--vanish-after", "1", "--answer-size", "63"});
    ASSERT_TRUE (sim.isRunning()) << sim.err();
    PipeHost host (sim.marker());
    ASSERT_TRUE (host.connected());

    ASSERT_TRUE (host.write (report ({0, 0xD0, 0})));
    auto answer = report ({0, 0xD8});
    // The expected answer is cut to the 63 bytes the option asks for. read() keeps the length of
    // the message, so an answer of another length would not compare equal.
    answer.resize (63);
    EXPECT_EQ (host.read(), answer);
    EXPECT_EQ (host.read(), answer) << "what it said before it went is still read";
    EXPECT_TRUE (host.closedByDevice());
    // The pipe and the marker need not go at the same moment, so the marker's removal is waited
    // for. The program itself runs on, as the next check shows.
    EXPECT_TRUE (waitUntil ([&] { return !fs::exists (sim.marker()); }));
    EXPECT_TRUE (sim.isRunning());
}

TEST_F (TarvikSimWindows, ServesOneHostAtATimeAndTheNextOnceItHasGone)
{
    Sim sim (folder.path, {"--pace-us", "0"});
    ASSERT_TRUE (sim.isRunning()) << sim.err();
    const auto start = report ({0, 0xD0, 0});

    PipeHost first (sim.marker());
    ASSERT_TRUE (first.connected());
    ASSERT_TRUE (first.write (start));
    // Reading an answer before the second host connects settles which of the two is being served.
    ASSERT_EQ (first.read(), report ({0, 0xD8})) << "served";

    PipeHost second (sim.marker());
    ASSERT_TRUE (second.connected()) << "as a socket's connection is accepted";
    EXPECT_TRUE (second.closedByDevice()) << "and then closed";
    EXPECT_TRUE (waitUntil (
        [&] { return sim.err().find ("turned away a second host") != std::string::npos; }))
        << sim.err();
    // Nothing more has been written since the one start, so this is a further answer to it, read
    // after the second host was turned away.
    EXPECT_EQ (first.read(), report ({0, 0xD8})) << "the first host is still served";

    first.close();
    // The next host may connect only after the program has noticed that the first has gone.
    // Without this wait it could be turned away as the second was.
    ASSERT_TRUE (
        waitUntil ([&] { return sim.out().find ("host disconnected") != std::string::npos; }))
        << sim.out();
    PipeHost third (sim.marker());
    ASSERT_TRUE (third.connected());
    ASSERT_TRUE (third.write (start));
    EXPECT_EQ (third.read(), report ({0, 0xD8}));
}

TEST_F (TarvikSimWindows, NamesTheLengthOfAMessageThatIsNoReport)
{
    Sim sim (folder.path, {"--pace-us", "0"});
    ASSERT_TRUE (sim.isRunning()) << sim.err();
    PipeHost host (sim.marker());
    ASSERT_TRUE (host.connected());

    // Back to back, so that each must be taken as one message and no more.
    const std::size_t sizes[] = {300, 63, 65};
    for (const auto size : sizes)
        ASSERT_TRUE (host.write (Bytes (size, 0)));
    ASSERT_TRUE (host.write (report ({0, 0xD0, 0})));
    // The answer also marks the point where the three messages before it have been dealt with, so
    // the error output is read below without polling.
    EXPECT_EQ (host.read(), report ({0, 0xD8})) << "the report after them is answered";
    // The "is " before the number keeps 63 from being found inside a longer one such as 163.
    for (const auto size : sizes)
        EXPECT_NE (sim.err().find ("is " + std::to_string (size) + " bytes long"),
                   std::string::npos)
            << sim.err();
}

TEST_F (TarvikSimWindows, ReplacesAStaleMarkerButLeavesALiveDeviceAlone)
{
    // A marker whose pipe nobody serves, as a crashed controller leaves it.
    fs::create_directories (folder.path / "devices");
    // The stream is a temporary, so the file is written and closed by the end of the statement.
    // Its line does not end with a process id, so isReady() stays false until the program has put
    // its own marker in place.
    std::ofstream (folder.path / "devices" / "8-tarvik.pipe") << "\\\\.\\pipe\\kelhidcom-gone\n";

    Sim first (folder.path, {});
    ASSERT_TRUE (first.isRunning()) << first.err();
    EXPECT_TRUE (first.isReady()) << readText (first.marker());

    // The same folder means the same marker, which the first one now serves. The constructor
    // returns once this second process has ended.
    Sim other (folder.path, {});
    const auto status = other.waitForExit();
    ASSERT_TRUE (status.has_value());
    EXPECT_NE (*status, 0u);
    EXPECT_NE (other.err().find ("another device already serves"), std::string::npos)
        << other.err();

    PipeHost host (first.marker());
    ASSERT_TRUE (host.connected()) << "the first one still serves";
    ASSERT_TRUE (host.write (report ({0, 0xD0, 0})));
    EXPECT_EQ (host.read(), report ({0, 0xD8}));
}

//==============================================================================
HWND windowOf (DWORD processId)
{
    // The callback has to be a plain function and cannot capture, so the wanted id and the result
    // travel through its LPARAM. EnumWindows returns only after the last callback, so a local is
    // enough.
    struct Search
    {
        DWORD id;
        HWND found;
    } search{processId, nullptr};
    EnumWindows (
        [] (HWND window, LPARAM data) -> BOOL
        {
            auto& wanted = *reinterpret_cast<Search*> (data);
            DWORD owner = 0;
            GetWindowThreadProcessId (window, &owner);
            wchar_t title[64] = {};
            GetWindowTextW (window, title, 64);
            // TRUE goes on to the next window and FALSE stops the search. A window that is not yet
            // visible is passed over, and the caller polls until it is shown. With no match the
            // result stays null.
            if (owner != wanted.id || std::wstring (title) != L"Tarvik (virtual controller)" ||
                !IsWindowVisible (window))
                return TRUE;
            wanted.found = window;
            return FALSE;
        },
        reinterpret_cast<LPARAM> (&search));
    return search.found;
}

TEST_F (TarvikSimWindows, EndsCleanlyOnACloseRequestToItsWindow)
{
    Sim sim (folder.path, {}, false);
    ASSERT_TRUE (sim.isRunning()) << sim.err();
    HWND window = nullptr;
    // The constructor waits for the marker and not for the window, so the window gets the long
    // start deadline of its own.
    ASSERT_TRUE (
        waitUntil ([&] { return (window = windowOf (sim.id())) != nullptr; }, startDeadline));
    // Connected before the close request, so that the last check can see an open connection end
    // with the program.
    PipeHost host (sim.marker());
    ASSERT_TRUE (host.connected());

    ASSERT_TRUE (PostMessageW (window, WM_CLOSE, 0, 0));
    const auto status = sim.waitForExit();
    ASSERT_TRUE (status.has_value());
    EXPECT_EQ (*status, 0u) << sim.err();
    // The process has already ended, so the marker must be gone by now and no wait is needed.
    EXPECT_FALSE (fs::exists (sim.marker()));
    EXPECT_TRUE (host.closedByDevice());
}

} // namespace

// The transport on Windows: a message-mode named pipe \\.\pipe\kelhidcom-<user>-8-<label>-<pid>,
// found by the host through the marker file D\8-<label>.pipe that names it.
#include "DeviceTransport.h"

#include "WindowsText.h"

#include <sddl.h>
#include <timeapi.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace brevane::sim
{

namespace
{
constexpr DWORD sendTimeoutMs = 2000; // as long as the library waits for a slow device
constexpr DWORD pipeBufferBytes = 64 * 64;
constexpr int markerAttempts = 40; // of naming the marker, markerRetryMs apart: 2 s
constexpr DWORD markerRetryMs = 50;

/** The user's own security identifier in its text form; empty when it cannot be read. */
std::wstring userSid()
{
    HANDLE token = nullptr;
    if (!OpenProcessToken (GetCurrentProcess(), TOKEN_QUERY, &token))
        return {};
    DWORD size = 0;
    GetTokenInformation (token, TokenUser, nullptr, 0, &size);
    std::vector<std::uint8_t> user (size);
    std::wstring text;
    wchar_t* sid = nullptr;
    if (size > 0 && GetTokenInformation (token, TokenUser, user.data(), size, &size) &&
        ConvertSidToStringSidW (reinterpret_cast<TOKEN_USER*> (user.data())->User.Sid, &sid))
        text = sid;
    LocalFree (sid);
    CloseHandle (token);
    return text;
}

std::wstring userName()
{
    wchar_t name[257] = {};
    DWORD size = sizeof (name) / sizeof (name[0]);
    return GetUserNameW (name, &size) ? std::wstring (name) : std::wstring (L"user");
}

/** The first line of the file at @p path; empty when it cannot be read. */
std::string firstLine (const std::wstring& path)
{
    const auto file = CreateFileW (path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE,
                                   nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return {};
    char text[1024];
    DWORD got = 0;
    const auto read = ReadFile (file, text, sizeof (text), &got, nullptr);
    CloseHandle (file);
    if (!read)
        return {};
    std::string line (text, got);
    line = line.substr (0, line.find_first_of ("\r\n"));
    return line;
}

class PipeTransport final : public DeviceTransport
{
public:
    PipeTransport (const std::string& directory, const std::string& label,
                   PSECURITY_DESCRIPTOR userOnly)
        : markerPath (directory + "\\8-" + label + ".pipe")
        , marker (windows::wide (markerPath))
        // A dot name is none of the library's business: the marker is written in full under it
        // and then renamed, so the library never reads half a name.
        , temporaryMarker (windows::wide (directory + "\\.8-" + label + ".pipe." +
                                          std::to_string (GetCurrentProcessId())))
        , pipeName (L"\\\\.\\pipe\\kelhidcom-" + userName() + L"-8-" + windows::wide (label) +
                    L"-" + std::to_wstring (GetCurrentProcessId()))
        , security (userOnly)
        , wakeEvent (CreateEventW (nullptr, FALSE, FALSE, nullptr))
    {
        connecting.hEvent = CreateEventW (nullptr, TRUE, FALSE, nullptr);
        reading.hEvent = CreateEventW (nullptr, TRUE, FALSE, nullptr);
        writing.hEvent = CreateEventW (nullptr, TRUE, FALSE, nullptr);
        // The pace of one report per millisecond needs the system's timer at 1 ms; the default
        // 15.6 ms would make every paced wait a long one.
        timeBeginPeriod (1);
    }

    ~PipeTransport() override
    {
        unplug();
        timeEndPeriod (1);
        for (auto event : {wakeEvent, connecting.hEvent, reading.hEvent, writing.hEvent})
            if (event != nullptr)
                CloseHandle (event);
        LocalFree (security);
    }

    bool isReady() const
    {
        return wakeEvent != nullptr && connecting.hEvent != nullptr && reading.hEvent != nullptr &&
               writing.hEvent != nullptr;
    }

    std::string plugIn() override;
    void unplug() override;
    bool isPlugged() const override { return plugged; }
    bool hasHost() const override { return host != INVALID_HANDLE_VALUE; }
    Event waitForEvent (std::uint8_t* buffer) override;
    bool reportWaiting() override;
    Sent send (const std::vector<std::uint8_t>& answer) override;
    void wake() override { SetEvent (wakeEvent); }
    const std::string& endpointPath() const override { return markerPath; }

private:
    /** Removes a marker whose pipe nobody serves. @return an empty string, else why the name is
        not ours to take. */
    std::string removeStaleMarker();
    std::string listen (bool first);
    void closeListening();
    Event takeConnection();
    Event startRead();
    Event finishRead (std::uint8_t* buffer);
    void dropHost();

    const std::string markerPath;
    const std::wstring marker;
    const std::wstring temporaryMarker;
    const std::wstring pipeName;
    const PSECURITY_DESCRIPTOR security; // the user's alone; owned
    const HANDLE wakeEvent;

    bool plugged = false;
    HANDLE listening = INVALID_HANDLE_VALUE; // the instance that waits for the next host
    OVERLAPPED connecting{};
    bool connectedAtOnce = false;       // the host came before the instance waited for one
    HANDLE host = INVALID_HANDLE_VALUE; // the instance of the host that is served
    OVERLAPPED reading{};
    bool readPending = false;
    std::uint8_t readBuffer[bufferSize + 1] = {}; // one byte more tells a longer message
    OVERLAPPED writing{};
};

std::string PipeTransport::removeStaleMarker()
{
    // A marker left by a crashed device is ours to replace; one whose pipe is served is not.
    const auto attributes = GetFileAttributesW (marker.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return {};
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return markerPath + " exists and is not a marker file; refusing to replace it";
    // Asks for the pipe without connecting to it: the device that serves it sees nothing.
    const auto named = windows::wide (firstLine (marker));
    if (!named.empty() &&
        (WaitNamedPipeW (named.c_str(), 1) || GetLastError() == ERROR_SEM_TIMEOUT))
        return "another device already serves " + markerPath;
    DeleteFileW (marker.c_str());
    return {};
}

std::string PipeTransport::plugIn()
{
    if (auto problem = removeStaleMarker(); !problem.empty())
        return problem;
    if (auto problem = listen (true); !problem.empty())
        return problem;

    const auto line = windows::narrow (pipeName) + "\n";
    const auto file = CreateFileW (temporaryMarker.c_str(), GENERIC_WRITE, 0, nullptr,
                                   CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    DWORD written = 0;
    std::string problem;
    if (file == INVALID_HANDLE_VALUE)
        problem = windows::systemError ("cannot write the marker file " + markerPath);
    else
    {
        if (!WriteFile (file, line.data(), static_cast<DWORD> (line.size()), &written, nullptr) ||
            written != line.size())
            problem = windows::systemError ("cannot write the marker file " + markerPath);
        CloseHandle (file);
    }
    // Without replacing: a device that has just put its own marker there keeps it. A stale
    // marker keeps its name after its removal for as long as another program (a host looking
    // for devices) still has it open, so the name is tried again for a moment.
    for (int attempt = 1;
         problem.empty() && !MoveFileExW (temporaryMarker.c_str(), marker.c_str(), 0); ++attempt)
    {
        const auto error = GetLastError();
        if ((error != ERROR_ALREADY_EXISTS && error != ERROR_ACCESS_DENIED) ||
            attempt == markerAttempts)
            problem = windows::systemError ("cannot name the marker file " + markerPath, error);
        else
        {
            Sleep (markerRetryMs);
            problem = removeStaleMarker();
        }
    }
    if (!problem.empty())
    {
        DeleteFileW (temporaryMarker.c_str());
        closeListening();
        return problem;
    }
    plugged = true;
    return {};
}

std::string PipeTransport::listen (bool first)
{
    // Only this user may open it (the system's default would let everyone read), and nobody
    // from another machine. The first instance must be a new pipe, not one that another
    // process has made under the same name.
    SECURITY_ATTRIBUTES attributes{sizeof (attributes), security, FALSE};
    const DWORD openMode =
        PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | (first ? FILE_FLAG_FIRST_PIPE_INSTANCE : 0);
    const auto instance = CreateNamedPipeW (
        pipeName.c_str(), openMode,
        PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS,
        PIPE_UNLIMITED_INSTANCES, pipeBufferBytes, pipeBufferBytes, 0, &attributes);
    if (instance == INVALID_HANDLE_VALUE)
        return windows::systemError ("cannot make the pipe " + windows::narrow (pipeName));

    ResetEvent (connecting.hEvent);
    connectedAtOnce = false;
    if (!ConnectNamedPipe (instance, &connecting))
    {
        const auto error = GetLastError();
        if (error == ERROR_PIPE_CONNECTED) // a host came between the two calls
        {
            connectedAtOnce = true;
            SetEvent (connecting.hEvent);
        }
        else if (error != ERROR_IO_PENDING)
        {
            CloseHandle (instance);
            return windows::systemError ("cannot wait for a host on the pipe", error);
        }
    }
    listening = instance;
    return {};
}

void PipeTransport::closeListening()
{
    if (listening == INVALID_HANDLE_VALUE)
        return;
    DWORD ignored = 0;
    if (CancelIoEx (listening, &connecting))
        GetOverlappedResult (listening, &connecting, &ignored, TRUE);
    CloseHandle (listening);
    listening = INVALID_HANDLE_VALUE;
}

void PipeTransport::unplug()
{
    if (!plugged)
        return;

    // The marker goes first, so a host that looks again after losing us finds nothing; and only
    // while it still names our pipe.
    if (windows::wide (firstLine (marker)) == pipeName)
        DeleteFileW (marker.c_str());

    if (hasHost())
        dropHost();
    closeListening();
    plugged = false;
}

DeviceTransport::Event PipeTransport::waitForEvent (std::uint8_t* buffer)
{
    for (;;)
    {
        if (hasHost() && !readPending)
            if (auto event = startRead(); event.kind != Event::Kind::woken)
                return event;

        // In this order: a request first, then the host, so that a host that has just gone does
        // not make a new one look like a second host.
        HANDLE events[3] = {wakeEvent};
        DWORD count = 1;
        const auto hostAt = hasHost() ? count++ : DWORD (3);
        if (hostAt < count)
            events[hostAt] = reading.hEvent;
        const auto listenAt = listening != INVALID_HANDLE_VALUE ? count++ : DWORD (3);
        if (listenAt < count)
            events[listenAt] = connecting.hEvent;

        const auto which = WaitForMultipleObjects (count, events, FALSE, INFINITE);
        if (which == WAIT_FAILED)
            return {Event::Kind::failed, 0, windows::systemError ("waiting failed")};
        const auto index = which - WAIT_OBJECT_0;
        if (index == 0)
            return {};
        if (index == hostAt)
            return finishRead (buffer);
        if (index == listenAt)
            if (auto event = takeConnection(); event.kind != Event::Kind::woken)
                return event;
    }
}

DeviceTransport::Event PipeTransport::takeConnection()
{
    DWORD ignored = 0;
    const auto connected =
        connectedAtOnce || GetOverlappedResult (listening, &connecting, &ignored, FALSE);
    // A new instance waits before this one is given to a host or closed, so that the pipe's
    // name is never free for another process to take.
    const auto taken = listening;
    listening = INVALID_HANDLE_VALUE;
    const auto problem = listen (false);

    if (!connected || hasHost())
    {
        CloseHandle (taken);
        if (!problem.empty())
            return {Event::Kind::failed, 0, problem};
        return connected ? Event{Event::Kind::hostTurnedAway, 0, {}} : Event{};
    }
    host = taken;
    readPending = false;
    return {Event::Kind::hostArrived, 0, problem};
}

DeviceTransport::Event PipeTransport::startRead()
{
    ResetEvent (reading.hEvent);
    if (ReadFile (host, readBuffer, sizeof (readBuffer), nullptr, &reading))
    {
        readPending = true; // done at once; its event is set
        return {};
    }
    const auto error = GetLastError();
    if (error == ERROR_IO_PENDING || error == ERROR_MORE_DATA)
    {
        readPending = true;
        return {};
    }
    dropHost();
    return {Event::Kind::hostLeft, 0, {}};
}

DeviceTransport::Event PipeTransport::finishRead (std::uint8_t* buffer)
{
    readPending = false;
    DWORD got = 0;
    std::size_t length = 0;
    if (GetOverlappedResult (host, &reading, &got, FALSE))
        length = got;
    else if (GetLastError() == ERROR_MORE_DATA)
    {
        // Longer than a report: the rest of the message is read and dropped, its length kept
        // so that the complaint names it. The read that ends without ERROR_MORE_DATA has taken
        // its last byte.
        length = got;
        for (;;)
        {
            std::uint8_t rest[512];
            OVERLAPPED drain{};
            drain.hEvent = reading.hEvent;
            ResetEvent (reading.hEvent);
            DWORD drained = 0;
            if (!ReadFile (host, rest, sizeof (rest), nullptr, &drain) &&
                GetLastError() != ERROR_IO_PENDING && GetLastError() != ERROR_MORE_DATA)
                break;
            const auto whole = GetOverlappedResult (host, &drain, &drained, TRUE);
            length += drained;
            if (whole || GetLastError() != ERROR_MORE_DATA)
                break;
        }
    }
    else
    {
        dropHost();
        return {Event::Kind::hostLeft, 0, {}};
    }
    std::memcpy (buffer, readBuffer, std::min<std::size_t> (length, bufferSize));
    return {Event::Kind::report, length, {}};
}

bool PipeTransport::reportWaiting()
{
    if (!hasHost())
        return false;
    if (readPending)
        return WaitForSingleObject (reading.hEvent, 0) == WAIT_OBJECT_0;
    DWORD waiting = 0;
    return PeekNamedPipe (host, nullptr, 0, nullptr, &waiting, nullptr) && waiting > 0;
}

DeviceTransport::Sent PipeTransport::send (const std::vector<std::uint8_t>& answer)
{
    if (!hasHost())
        return Sent::hostLeft;
    ResetEvent (writing.hEvent);
    DWORD sent = 0;
    if (!WriteFile (host, answer.data(), static_cast<DWORD> (answer.size()), nullptr, &writing))
    {
        if (GetLastError() != ERROR_IO_PENDING)
        {
            dropHost();
            return Sent::hostLeft;
        }
        if (WaitForSingleObject (writing.hEvent, sendTimeoutMs) == WAIT_TIMEOUT)
        {
            CancelIoEx (host, &writing);
            if (!GetOverlappedResult (host, &writing, &sent, TRUE))
                return Sent::timedOut;
        }
    }
    if (!GetOverlappedResult (host, &writing, &sent, TRUE))
    {
        dropHost();
        return Sent::hostLeft;
    }
    return Sent::done;
}

void PipeTransport::dropHost()
{
    DWORD ignored = 0;
    if (readPending && CancelIoEx (host, &reading))
        GetOverlappedResult (host, &reading, &ignored, TRUE);
    readPending = false;
    // Closed without being disconnected first: what the host has not read yet stays readable
    // until it has read it, as on a socket.
    CloseHandle (host);
    host = INVALID_HANDLE_VALUE;
}
} // namespace

std::unique_ptr<DeviceTransport>
makeDeviceTransport (const std::string& directory, const std::string& label, std::string& problem)
{
    // Full access for the user alone, nobody else; not inherited from anywhere (P).
    const auto sid = userSid();
    PSECURITY_DESCRIPTOR userOnly = nullptr;
    if (sid.empty() ||
        !ConvertStringSecurityDescriptorToSecurityDescriptorW (
            (L"D:P(A;;GA;;;" + sid + L")").c_str(), SDDL_REVISION_1, &userOnly, nullptr))
    {
        problem = windows::systemError ("cannot make the pipe's security for this user");
        return nullptr;
    }
    auto transport = std::make_unique<PipeTransport> (directory, label, userOnly);
    if (!transport->isReady())
    {
        problem = windows::systemError ("cannot make an event");
        return nullptr;
    }
    return transport;
}

} // namespace brevane::sim

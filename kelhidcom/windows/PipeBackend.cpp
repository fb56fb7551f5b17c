#include "windows/PipeBackend.h"

#include "DeviceFiles.h"
#include "windows/DeviceDirectory.h"

#include <algorithm>
#include <cstdio>
#include <utility>

namespace brevane::kelhidcom
{
namespace
{
/** The TOKEN_USER of @p process; empty when it cannot be had. */
std::vector<BYTE> userOf (HANDLE process)
{
    HANDLE opened = nullptr;
    if (OpenProcessToken (process, TOKEN_QUERY, &opened) == 0)
        return {};
    const UniqueHandle token (opened);

    DWORD size = 0;
    GetTokenInformation (token.get(), TokenUser, nullptr, 0, &size);
    std::vector<BYTE> user (size);
    if (size == 0 || GetTokenInformation (token.get(), TokenUser, user.data(), size, &size) == 0)
        user.clear();
    return user;
}

PSID sidOf (const std::vector<BYTE>& user)
{
    return reinterpret_cast<const TOKEN_USER*> (user.data())->User.Sid;
}
} // namespace

bool PipeBackend::FileIdentity::operator== (const FileIdentity& other) const noexcept
{
    return volume == other.volume && indexHigh == other.indexHigh && indexLow == other.indexLow &&
           created.dwLowDateTime == other.created.dwLowDateTime &&
           created.dwHighDateTime == other.created.dwHighDateTime;
}

PipeBackend::Connection::Connection (std::shared_ptr<PipeLink> linkToUse)
    : link (std::move (linkToUse))
    , readEvent (CreateEventW (nullptr, TRUE, FALSE, nullptr))
{
    reading.hEvent = readEvent.get();
}

PipeBackend::Connection::~Connection()
{
    // The system writes into the OVERLAPPED and the buffer until the read has ended.
    if (readPending)
    {
        CancelIoEx (link->pipe(), &reading);
        DWORD got = 0;
        GetOverlappedResult (link->pipe(), &reading, &got, TRUE);
    }
}

bool PipeBackend::Connection::startRead()
{
    // A read that ends at once sets the event as well, so every result is taken in one place.
    ResetEvent (reading.hEvent);
    if (ReadFile (link->pipe(), buffer, sizeof (buffer), nullptr, &reading) == 0)
    {
        const auto error = GetLastError();
        if (error != ERROR_IO_PENDING && error != ERROR_MORE_DATA)
            return false;
    }
    readPending = true;
    return true;
}

PipeBackend::~PipeBackend()
{
    stop();
}

void PipeBackend::start (DeviceSink& sinkToUse)
{
    stop();
    sink = &sinkToUse;

    std::string whyNot;
    directory = deviceDirectoryPath (whyNot);
    bool usable = !directory.empty() && makeDeviceDirectory (directory, whyNot);
    if (usable)
    {
        currentUser = userOf (GetCurrentProcess());
        if (currentUser.empty())
            whyNot = "cannot tell who the current user is";
        usable = !currentUser.empty();
    }
    if (usable)
    {
        stopEvent.reset (CreateEventW (nullptr, TRUE, FALSE, nullptr));
        if (!stopEvent.valid())
            whyNot = "cannot watch for devices (error " + std::to_string (GetLastError()) + ")";
        usable = stopEvent.valid();
    }
    if (!usable)
    {
        std::fprintf (stderr, "kelhidcom: serving no virtual devices: %s\n", whyNot.c_str());
        stop();
        return;
    }

    scan();

    if (!startServing (thread, "virtual devices", [this] { run(); }))
        stop();
}

void PipeBackend::stop()
{
    if (thread.joinable())
    {
        SetEvent (stopEvent.get());
        thread.join();
    }

    for (auto& connection : connections)
        connection->link->disconnect();
    connections.clear();
    markers.clear();

    stopEvent.reset();
    sink = nullptr;
}

std::wstring PipeBackend::markerPath (const std::string& name) const
{
    // The name rules let only ASCII through.
    return directory + L"\\" + std::wstring (name.begin(), name.end());
}

void PipeBackend::scan()
{
    std::vector<std::pair<std::string, std::int32_t>> present;
    WIN32_FIND_DATAW found;
    const HANDLE listing = FindFirstFileW ((directory + L"\\*").c_str(), &found);
    if (listing != INVALID_HANDLE_VALUE)
    {
        do
        {
            if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
                continue;
            auto name = utf8Of (found.cFileName);
            if (const auto type = deviceTypeOfName (name, ".pipe"))
                present.emplace_back (std::move (name), *type);
        } while (FindNextFileW (listing, &found) != 0);
        FindClose (listing);
    }

    lookAtDeviceFiles (
        markers, std::move (present),
        [this] (const std::string& name) -> std::optional<FileIdentity>
        {
            const UniqueHandle file (
                CreateFileW (markerPath (name).c_str(), FILE_READ_ATTRIBUTES,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             OPEN_EXISTING, 0, nullptr));
            BY_HANDLE_FILE_INFORMATION info{};
            if (!file.valid() || GetFileInformationByHandle (file.get(), &info) == 0)
                return std::nullopt;
            return FileIdentity{info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow,
                                info.ftCreationTime};
        },
        [this] (const std::string& name, std::int32_t type, Marker& marker)
        { return tryConnect (name, type, marker); },
        retryWindow);
}

bool PipeBackend::tryConnect (const std::string& name, std::int32_t type, Marker& marker)
{
    // A marker not written in full yet names no pipe, and a pipe may be busy (every instance
    // taken) or not made yet: tried again on the next scans for a while.
    const auto path = markerPath (name);
    const auto pipeName = pipeNameOfMarker (path);
    if (!pipeName)
        return false;

    // Identification only: the device may learn who connected, but never act as us.
    UniqueHandle pipe (CreateFileW (
        pipeName->c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
        FILE_FLAG_OVERLAPPED | SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr));
    if (!pipe.valid())
        return false;

    // Under Wine this can fail for a moment while the device is still taking the connection; a
    // pipe that never takes messages is given up on like one that cannot be opened.
    DWORD mode = PIPE_READMODE_MESSAGE;
    if (SetNamedPipeHandleState (pipe.get(), &mode, nullptr, nullptr) == 0)
        return false;

    marker.settled = true;
    std::string whyNot;
    if (connections.size() >= maxConnections)
        whyNot = "no more than " + std::to_string (maxConnections) +
                 " virtual devices are served at once";
    else
        servedByCurrentUser (pipe.get(), whyNot);
    if (!whyNot.empty())
    {
        std::fprintf (stderr, "kelhidcom: %s ignored: %s\n", utf8Of (path).c_str(), whyNot.c_str());
        return false;
    }

    auto link = PipeLink::create (std::move (pipe));
    if (link == nullptr)
        return false;
    auto connection = std::make_unique<Connection> (link);
    if (connection->reading.hEvent == nullptr)
    {
        link->disconnect();
        return false;
    }

    connection->number = sink->deviceArrived (type, link);
    if (connection->number < 0)
    {
        link->disconnect();
        return false;
    }
    connections.push_back (std::move (connection));
    // A device that has closed its end already came and went.
    if (!connections.back()->startRead())
        removeConnection (connections.size() - 1);
    return true;
}

bool PipeBackend::servedByCurrentUser (HANDLE pipe, std::string& whyNot) const
{
    ULONG server = 0;
    if (GetNamedPipeServerProcessId (pipe, &server) == 0 || server == 0)
    {
        whyNot = "the process serving its pipe cannot be told";
        return false;
    }

    const UniqueHandle process (OpenProcess (PROCESS_QUERY_LIMITED_INFORMATION, FALSE, server));
    auto user = process.valid() ? userOf (process.get()) : std::vector<BYTE>();
    if (user.empty())
    {
        whyNot = "the user of the process serving its pipe (" + std::to_string (server) +
                 ") cannot be told";
        return false;
    }

    if (EqualSid (sidOf (user), sidOf (currentUser)) == 0)
    {
        whyNot = "its pipe is served by another user's process (" + std::to_string (server) + ")";
        return false;
    }
    return true;
}

void PipeBackend::run()
{
    auto nextScan = Clock::now() + std::chrono::milliseconds (scanIntervalMs);
    std::vector<HANDLE> waits;

    for (;;)
    {
        waits.assign (1, stopEvent.get());
        for (const auto& connection : connections)
            waits.push_back (connection->reading.hEvent);

        const auto left = std::chrono::ceil<std::chrono::milliseconds> (nextScan - Clock::now());
        const auto woke =
            WaitForMultipleObjects (static_cast<DWORD> (waits.size()), waits.data(), FALSE,
                                    static_cast<DWORD> (std::max<std::int64_t> (0, left.count())));
        if (woke == WAIT_OBJECT_0)
            return;
        if (woke == WAIT_FAILED)
            Sleep (scanIntervalMs);

        // Every device whose read has ended gets one turn, so that a flooding device cannot
        // starve the others. Backwards, so that a removal does not move the devices still to be
        // served.
        for (auto i = connections.size(); i-- > 0;)
            if (WaitForSingleObject (connections[i]->reading.hEvent, 0) == WAIT_OBJECT_0)
                finishRead (i);

        if (Clock::now() >= nextScan)
        {
            scan();
            nextScan = Clock::now() + std::chrono::milliseconds (scanIntervalMs);
        }
    }
}

void PipeBackend::finishRead (std::size_t index)
{
    auto& connection = *connections[index];
    DWORD got = 0;
    const bool whole =
        GetOverlappedResult (connection.link->pipe(), &connection.reading, &got, FALSE) != 0;
    const auto error = GetLastError();
    if (!whole && error == ERROR_IO_INCOMPLETE)
        return;
    connection.readPending = false;

    if (whole)
    {
        // A message of 1 to 64 bytes is a report, kept as it came. The last part of a longer
        // one and an empty one are dropped.
        if (!connection.dropping && got > 0)
            sink->inputReceived (connection.number, connection.buffer, got);
        connection.dropping = false;
    }
    else if (error == ERROR_MORE_DATA)
        connection.dropping = true;
    else
    {
        // The device has closed its end (or the pipe has failed): it is gone.
        removeConnection (index);
        return;
    }

    if (!connection.startRead())
        removeConnection (index);
}

void PipeBackend::removeConnection (std::size_t index)
{
    auto connection = std::move (connections[index]);
    connections.erase (connections.begin() + static_cast<std::ptrdiff_t> (index));
    connection->link->disconnect();
    const auto number = connection->number;
    connection.reset();
    sink->deviceRemoved (number);
}

} // namespace brevane::kelhidcom

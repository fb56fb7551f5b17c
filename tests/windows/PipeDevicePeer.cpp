/*
 * Plays one device for the library over a named pipe. Plugging in creates the pipe, starts a
 * thread that serves it, and then writes the marker file that names it; unplugging stops the
 * thread before it closes the pipe and deletes the marker. The thread accepts one connection at a
 * time and stores each message it reads, while the test's threads send answers and wait for
 * counts. They share their state under one mutex, announce changes through a condition variable,
 * and use an event to interrupt the thread's waits.
 */
#include "PipeDevicePeer.h"

#include "helpers/ProgramEnvironment.h"

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <utility>

namespace brevane::test
{
namespace
{
std::wstring widened (const std::string& ascii)
{
    // Copies char by char without decoding, so the result is right for ASCII only.
    return std::wstring (ascii.begin(), ascii.end());
}

std::wstring uniqueSuffix()
{
    // The process id separates test programs running at the same time, the counter the pipes
    // within one: process 4120 gets 4120-0, then 4120-1.
    static std::atomic<int> made{0};
    return std::to_wstring (GetCurrentProcessId()) + L"-" + std::to_wstring (made++);
}
} // namespace

void writeMarker (const std::wstring& directory, const std::wstring& name,
                  const std::string& content)
{
    // Share mode 0 keeps other openers out until the handle is closed, so a half-written marker
    // cannot be read. An existing marker of that name is replaced.
    const HANDLE file = CreateFileW ((directory + L"\\" + name).c_str(), GENERIC_WRITE, 0, nullptr,
                                     CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    DWORD written = 0;
    WriteFile (file, content.data(), static_cast<DWORD> (content.size()), &written, nullptr);
    CloseHandle (file);
}

//==============================================================================
ScopedPipeDirectory::ScopedPipeDirectory()
    : directory (std::filesystem::u8path (deviceFolder()).wstring())
{
    // Emptied here and again at the end, so that no marker of one test shows up as a device in the
    // next.
    makeEmptyFolder (deviceFolder());
}

ScopedPipeDirectory::~ScopedPipeDirectory()
{
    makeEmptyFolder (deviceFolder());
}

//==============================================================================
PipeDevicePeer::PipeDevicePeer (std::wstring directoryToUse, std::int32_t typeToUse,
                                std::string labelToUse)
    : directory (std::move (directoryToUse))
    , type (typeToUse)
    , label (std::move (labelToUse))
    , wake (CreateEventW (nullptr, FALSE, FALSE, nullptr))
{
}

PipeDevicePeer::~PipeDevicePeer()
{
    // The thread waits on the event, so it must have ended before the event is closed.
    unplug();
    CloseHandle (wake);
}

std::wstring PipeDevicePeer::markerName() const
{
    return std::to_wstring (type) + L"-" + widened (label) + L".pipe";
}

bool PipeDevicePeer::plugIn()
{
    // The pipe handle doubles as the plugged-in state: a second call without unplug() fails and
    // changes nothing.
    if (pipe != INVALID_HANDLE_VALUE)
        return false;

    name = L"\\\\.\\pipe\\kelhidcom-test-" + std::to_wstring (type) + L"-" + widened (label) +
           L"-" + uniqueSuffix();
    // Message mode keeps each write a report of its own. The inbound buffer is sized for
    // reportsBuffered reports of 64 bytes, which lets a test fill it by count.
    pipe = CreateNamedPipeW (
        name.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
        PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, 4096,
        64 * reportsBuffered, 0, nullptr);
    if (pipe == INVALID_HANDLE_VALUE)
        return false;

    // Under Wine a pipe takes connections only once its server has asked for one.
    thread = std::thread ([this] { serve(); });
    waitUntil (std::chrono::seconds (10), [this] { return listening; });
    writeMarker (directory, markerName(), std::string (name.begin(), name.end()) + "\n");
    return true;
}

void PipeDevicePeer::unplug()
{
    if (pipe == INVALID_HANDLE_VALUE)
        return;

    {
        // Set before the wake-up, or the thread could wake, find nothing changed and wait again.
        // The lock is released before the join because the thread takes it too.
        const std::lock_guard<std::mutex> lock (mutex);
        quitting = true;
    }
    SetEvent (wake);
    thread.join();

    // Closed without DisconnectNamedPipe: what the library has not read yet it still gets, and
    // then the end of the connection.
    CloseHandle (pipe);
    pipe = INVALID_HANDLE_VALUE;
    DeleteFileW ((directory + L"\\" + markerName()).c_str());

    // Makes the peer ready for another plugIn() and releases waiters for a disconnection. The
    // reports and the connection count are kept.
    const std::lock_guard<std::mutex> lock (mutex);
    quitting = false;
    listening = false;
    connected = false;
    changed.notify_all();
}

void PipeDevicePeer::setReading (bool shouldRead)
{
    {
        const std::lock_guard<std::mutex> lock (mutex);
        reading = shouldRead;
    }
    // The event resets itself after releasing one wait and stays set until then, so a change made
    // while the thread is busy is not lost.
    SetEvent (wake);
}

bool PipeDevicePeer::finish (OVERLAPPED& io, DWORD& got)
{
    // The operation comes first, so it wins when both are signalled, and the wake-up stays set for
    // the next wait.
    const HANDLE waits[] = {io.hEvent, wake};
    const auto woke = WaitForMultipleObjects (2, waits, FALSE, INFINITE);
    if (woke != WAIT_OBJECT_0)
        CancelIoEx (pipe, &io);
    // Waits even after a cancel, since the system may use the OVERLAPPED and the buffer until the
    // operation ends. One that completed before the cancel still counts as a success.
    return GetOverlappedResult (pipe, &io, &got, TRUE) != 0;
}

void PipeDevicePeer::serve()
{
    OVERLAPPED io{};
    io.hEvent = CreateEventW (nullptr, TRUE, FALSE, nullptr);
    std::vector<std::uint8_t> buffer (4096);
    auto shouldQuit = [this]
    {
        const std::lock_guard<std::mutex> lock (mutex);
        return quitting;
    };

    while (!shouldQuit())
    {
        // Wait for the library to connect.
        ResetEvent (io.hEvent);
        DWORD got = 0;
        const bool connectedAtOnce = ConnectNamedPipe (pipe, &io) != 0;
        // Read at once, before the calls below can change it. ERROR_PIPE_CONNECTED means that the
        // client came before ConnectNamedPipe, which is a connection too.
        const auto error = GetLastError();
        {
            const std::lock_guard<std::mutex> lock (mutex);
            listening = true;
            changed.notify_all();
        }
        if (!connectedAtOnce && error != ERROR_PIPE_CONNECTED)
        {
            if (error != ERROR_IO_PENDING || !finish (io, got))
            {
                DisconnectNamedPipe (pipe);
                continue;
            }
        }
        {
            const std::lock_guard<std::mutex> lock (mutex);
            connected = true;
            ++connections;
            changed.notify_all();
        }

        // Take its reports until it goes.
        for (;;)
        {
            bool readNow = false;
            {
                const std::lock_guard<std::mutex> lock (mutex);
                if (quitting)
                    break;
                readNow = reading;
            }
            if (!readNow)
            {
                // With no read pending, reports pile up in the pipe until the library's writes
                // have to wait. A library that leaves meanwhile is noticed only once reading
                // resumes.
                WaitForSingleObject (wake, INFINITE);
                continue;
            }

            ResetEvent (io.hEvent);
            const bool began = ReadFile (pipe, buffer.data(), static_cast<DWORD> (buffer.size()),
                                         nullptr, &io) != 0 ||
                               GetLastError() == ERROR_IO_PENDING;
            if (began && finish (io, got))
            {
                const std::lock_guard<std::mutex> lock (mutex);
                // One read is one message: a 64-byte write becomes a 64-byte report, whatever the
                // size of the buffer.
                reports.emplace_back (buffer.begin(), buffer.begin() + got);
                changed.notify_all();
                continue;
            }
            if (began && GetLastError() == ERROR_OPERATION_ABORTED)
                continue; // woken: quitting, or reading has changed

            const std::lock_guard<std::mutex> lock (mutex);
            connected = false;
            changed.notify_all();
            break;
        }
        DisconnectNamedPipe (pipe);
    }
    CloseHandle (io.hEvent);
}

bool PipeDevicePeer::send (const void* data, std::size_t size)
{
    if (!waitUntil (std::chrono::seconds (5), [this] { return connected; }))
        return false;

    // A separate OVERLAPPED and event let this write run on the caller's thread while serve() has
    // a read pending on the same pipe.
    OVERLAPPED io{};
    io.hEvent = CreateEventW (nullptr, TRUE, FALSE, nullptr);
    bool sent = WriteFile (pipe, data, static_cast<DWORD> (size), nullptr, &io) != 0 ||
                GetLastError() == ERROR_IO_PENDING;
    if (sent)
    {
        if (WaitForSingleObject (io.hEvent, 5000) != WAIT_OBJECT_0)
            CancelIoEx (pipe, &io);
        DWORD written = 0;
        sent = GetOverlappedResult (pipe, &io, &written, TRUE) != 0 && written == size;
    }
    CloseHandle (io.hEvent);
    return sent;
}

bool PipeDevicePeer::sendAnswer (std::uint8_t code, std::size_t length)
{
    // The code goes into the second byte and the rest stays zero: code 0xD8 with length 63 gives
    // 0, 0xD8 and 61 zeros. A length of 0 or 1 carries no code.
    std::vector<std::uint8_t> answer (length, 0);
    if (length > 1)
        answer[1] = code;
    return send (answer.data(), answer.size());
}

template <typename Predicate>
bool PipeDevicePeer::waitUntil (std::chrono::milliseconds timeout, Predicate predicate) const
{
    // The predicate runs with the mutex held, so it may read the shared fields but must not call
    // methods that lock. On timeout the result is its last value.
    std::unique_lock<std::mutex> lock (mutex);
    return changed.wait_for (lock, timeout, predicate);
}

int PipeDevicePeer::connectionCount() const
{
    const std::lock_guard<std::mutex> lock (mutex);
    return connections;
}

bool PipeDevicePeer::waitForConnections (int count, std::chrono::milliseconds timeout)
{
    // Counts over the peer's whole life: a reconnection after unplugging and plugging in again
    // makes it 2.
    return waitUntil (timeout, [this, count] { return connections >= count; });
}

bool PipeDevicePeer::waitForDisconnection (std::chrono::milliseconds timeout)
{
    return waitUntil (timeout, [this] { return !connected; });
}

bool PipeDevicePeer::waitForReports (std::size_t count, std::chrono::milliseconds timeout)
{
    return waitUntil (timeout, [this, count] { return reports.size() >= count; });
}

std::vector<PipeDevicePeer::Report> PipeDevicePeer::received() const
{
    // Returns a copy, so the caller can index it while the thread goes on adding reports.
    const std::lock_guard<std::mutex> lock (mutex);
    return reports;
}

} // namespace brevane::test

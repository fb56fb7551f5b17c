#pragma once

#include <windows.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace brevane::test
{

/** The program's device directory (KELHIDCOM_DEVICE_DIR, ProgramEnvironment) for one test:
    empty when this object is made, emptied again when it is dropped. Make it before the HID
    library starts. */
class ScopedPipeDirectory
{
public:
    ScopedPipeDirectory();
    ~ScopedPipeDirectory();

    const std::wstring& path() const noexcept { return directory; }

    ScopedPipeDirectory (const ScopedPipeDirectory&) = delete;
    ScopedPipeDirectory& operator= (const ScopedPipeDirectory&) = delete;

private:
    const std::wstring directory;
};

/** Writes a marker file `<directory>\<name>` with @p content as it stands. */
void writeMarker (const std::wstring& directory, const std::wstring& name,
                  const std::string& content);

/** The device side of the named-pipe contract, played inside a test: a message-mode pipe served
    by a thread of its own and a marker `<type>-<label>.pipe` naming it. It records every report
    the library writes, answers with messages of any length, can stop taking reports (a device
    that does not read), and can be unplugged and plugged in again (with a new pipe).

    All operations are safe from any thread. */
class PipeDevicePeer
{
public:
    using Report = std::vector<std::uint8_t>;

    /** Room for this many reports in the pipe towards the device before writes wait. */
    static constexpr DWORD reportsBuffered = 16;

    PipeDevicePeer (std::wstring directory, std::int32_t type = 8, std::string label = "peer");
    ~PipeDevicePeer();

    /** Makes the pipe and, once it waits for a connection, the marker naming it. False when
        the pipe cannot be made or the device is plugged in already. */
    bool plugIn();

    /** Closes the pipe, then removes the marker: the library sees the device gone. */
    void unplug();

    /** Stops or resumes taking reports; while stopped they wait in the pipe, and once it is full
        the library's writes wait too. */
    void setReading (bool shouldRead);

    /** Sends one message of any length to the library, waiting up to 5 s for the library to
        connect and for the message to be taken. */
    bool send (const void* data, std::size_t size);

    /** Sends an answer of @p length bytes whose byte 1 is @p code. */
    bool sendAnswer (std::uint8_t code, std::size_t length = 64);

    int connectionCount() const;
    bool waitForConnections (int count,
                             std::chrono::milliseconds timeout = std::chrono::seconds (10));
    bool waitForDisconnection (std::chrono::milliseconds timeout = std::chrono::seconds (10));
    bool waitForReports (std::size_t count,
                         std::chrono::milliseconds timeout = std::chrono::seconds (10));
    std::vector<Report> received() const;

    std::wstring markerName() const;

    /** The pipe's full name while plugged in. */
    std::wstring pipeName() const { return name; }

    PipeDevicePeer (const PipeDevicePeer&) = delete;
    PipeDevicePeer& operator= (const PipeDevicePeer&) = delete;

private:
    template <typename Predicate>
    bool waitUntil (std::chrono::milliseconds timeout, Predicate predicate) const;
    void serve();
    bool finish (OVERLAPPED& io, DWORD& got);

    const std::wstring directory;
    const std::int32_t type;
    const std::string label;
    std::wstring name;

    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    bool quitting = false;
    bool reading = true;
    bool listening = false; // the pipe waits for a connection: the marker may name it
    bool connected = false;
    int connections = 0;
    std::vector<Report> reports;

    HANDLE pipe = INVALID_HANDLE_VALUE;
    HANDLE wake = nullptr; // set when quitting or reading changes
    std::thread thread;
};

} // namespace brevane::test

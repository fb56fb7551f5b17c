#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace brevane::test
{

/** The program's device directory (KELHIDCOM_DEVICE_DIR, ProgramEnvironment) for one test:
    empty and private (0700) when this object is made, emptied again when it is dropped. Make
    it before the HID library starts. */
class ScopedDeviceDirectory
{
public:
    ScopedDeviceDirectory();
    ~ScopedDeviceDirectory();

    const std::string& path() const noexcept { return directory; }

    ScopedDeviceDirectory (const ScopedDeviceDirectory&) = delete;
    ScopedDeviceDirectory& operator= (const ScopedDeviceDirectory&) = delete;

private:
    const std::string directory;
};

/** The device side of the virtual-device socket contract, played inside a test: a
    SOCK_SEQPACKET listener at `<directory>/<type>-<label>.sock` served by a thread of its own.
    It records every report the library writes, answers with messages of any length, can stop
    taking reports (a device that does not read), and can be unplugged and plugged in again.

    All operations are safe from any thread. */
class VirtualDevicePeer
{
public:
    using Report = std::vector<std::uint8_t>;

    /** Prepares a device; it appears only with plugIn. */
    VirtualDevicePeer (std::string directory, std::int32_t type = 8, std::string label = "peer");

    /** Unplugs and stops the thread. */
    ~VirtualDevicePeer();

    /** Makes the socket file, already listening when it appears under its name, so that the
        library finds the device. Returns false when the socket cannot be made or the device
        is plugged in already. */
    bool plugIn();

    /** Closes the connection and removes the socket file: the library sees the device gone.
        Reports not yet taken are lost, as with a real unplug. */
    void unplug();

    /** Stops or resumes taking reports. While stopped they wait in the socket, and once it is
        full the library's writes wait too. */
    void setReading (bool shouldRead);

    /** Sends one message of any length (also 0 or more than 64 bytes) to the library. While
        plugged in but not yet connected it waits up to 5 s for the connection, then up to
        5 s for room. Returns false when not connected or the message was not taken. */
    bool send (const void* data, std::size_t size);

    /** Sends an answer of @p length bytes (63 and 62 are possible) whose byte 1 is @p code. */
    bool sendAnswer (std::uint8_t code, std::size_t length = 64);

    /** True while the library is connected. */
    bool isConnected() const;

    /** How many connections the library has made so far. */
    int connectionCount() const;

    /** Waits until the library has connected @p count times in all. */
    bool waitForConnections (int count,
                             std::chrono::milliseconds timeout = std::chrono::seconds (10));

    /** Waits until no connection is open. */
    bool waitForDisconnection (std::chrono::milliseconds timeout = std::chrono::seconds (10));

    /** Waits until at least @p count reports have been taken in all. */
    bool waitForReports (std::size_t count,
                         std::chrono::milliseconds timeout = std::chrono::seconds (10));

    /** Waits until the library has read every message this device has sent so far (kept or
        dropped). */
    bool waitUntilTaken (std::chrono::milliseconds timeout = std::chrono::seconds (10));

    /** Every report taken so far, oldest first. */
    std::vector<Report> received() const;
    std::size_t receivedCount() const;

    const std::string& socketPath() const noexcept { return path; }

    VirtualDevicePeer (const VirtualDevicePeer&) = delete;
    VirtualDevicePeer& operator= (const VirtualDevicePeer&) = delete;

private:
    template <typename Predicate>
    bool waitUntil (std::chrono::milliseconds timeout, Predicate predicate) const;

    void run();
    void perform (std::function<void()> task);
    void closeConnection();
    void closeListener();
    void wake();
    void takeReports();

    const std::string directory;
    const std::string path;

    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    std::deque<std::function<void()>> tasks;
    bool quitting = false;
    int listenFd = -1;
    int connectionFd = -1;
    int connections = 0;
    bool reading = true;
    std::vector<Report> reports;
    std::uint64_t tasksQueued = 0;
    std::uint64_t tasksDone = 0;

    int wakeFd = -1;
    std::thread thread;
};

} // namespace brevane::test

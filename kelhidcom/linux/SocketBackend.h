#pragma once

#include "Backend.h"
#include "DeviceFiles.h"
#include "linux/SocketLink.h"
#include "linux/UniqueFd.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <dirent.h>
#include <poll.h>
#include <sys/types.h>

namespace brevane::kelhidcom
{

/** Virtual devices: processes listening on SOCK_SEQPACKET Unix sockets named
    `<type>-<label>.sock` in the device directory. One thread watches the directory (inotify,
    with a periodic scan while an attempt is pending or inotify is not available) and reads
    every connected device.

    Each socket file is connected once per start: a device that has closed its end stays gone
    until it makes its socket file anew (a listener that is still there is not connected
    again). A device should therefore accept one connection after another (every start of the
    library makes one) and may be connected by several programs at once. */
class SocketBackend final : public Backend
{
public:
    SocketBackend() = default;
    ~SocketBackend() override;

    void start (DeviceSink& sinkToUse) override;
    void stop() override;

    /** A listener that refuses connections this long after its socket file appeared is taken
        for a crashed device and left alone until its file is made anew. */
    static constexpr std::chrono::milliseconds retryWindow{1000};

    /** How often the directory is scanned while an attempt is pending or without inotify. */
    static constexpr int scanIntervalMs = 50;

    /** Reports read from one device before the others get their turn. */
    static constexpr int readsPerTurn = 64;

private:
    using Clock = std::chrono::steady_clock;

    // Which file a socket file is. A file made anew under the same name may get the same inode
    // number again, but then hardly the same change time as well.
    struct FileIdentity
    {
        dev_t device;
        ino_t inode;
        timespec changed;

        bool operator== (const FileIdentity& other) const noexcept
        {
            return device == other.device && inode == other.inode &&
                   changed.tv_sec == other.changed.tv_sec &&
                   changed.tv_nsec == other.changed.tv_nsec;
        }
    };

    struct Connection
    {
        std::shared_ptr<SocketLink> link;
        std::int32_t number;
        std::string name;
        FileIdentity file;
    };

    // Each socket file is connected at most once per start: a device that closed its end is gone
    // until it makes its socket anew.
    using SocketFile = DeviceFile<FileIdentity>;

    void run();
    void scan();
    bool tryConnect (const std::string& name, std::int32_t type, SocketFile& file);
    void fileDeleted (const std::string& name);
    void readFrom (std::size_t index);
    void removeConnection (std::size_t index, bool notify);
    void drainInotify();
    void openInotify();
    bool attemptsPending() const;
    std::string socketPath (const std::string& name) const;

    DeviceSink* sink = nullptr;
    std::string directoryPath;
    UniqueFd directoryFd;
    DIR* directory = nullptr;
    UniqueFd inotifyFd;
    UniqueFd wakeFd;
    std::thread thread;
    std::atomic<bool> stopping{false};

    // Owned by the backend's thread while it runs (by start and stop otherwise).
    std::vector<Connection> connections;
    std::map<std::string, SocketFile> files;
    std::vector<pollfd> waits;
    bool rescanNeeded = false;
};

} // namespace brevane::kelhidcom

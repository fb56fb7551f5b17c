#pragma once

#include "Backend.h"
#include "DeviceFiles.h"
#include "windows/PipeLink.h"

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <windows.h>

namespace brevane::kelhidcom
{

/** Virtual devices on Windows: processes serving a message-mode named pipe and naming it in a
    marker file `<type>-<label>.pipe` in the device directory. Only pipes served by a process of
    the current user are connected.

    One thread per backend does all the reading and watching: it waits on the stop event and on
    one overlapped read per device at once, and looks at the directory between waits (a look
    every scanIntervalMs is well within the 250 ms in which a new device must be seen, and
    cheaper to get right than change notifications). Writers write on their own threads with
    overlapped writes of their own, so a device that has stopped reading holds up only its own
    writers, never the reading of the others.

    Each marker file is connected once per start: a device that has closed its end stays gone
    until it makes its marker anew. */
class PipeBackend final : public Backend
{
public:
    PipeBackend() = default;
    ~PipeBackend() override;

    void start (DeviceSink& sinkToUse) override;
    void stop() override;

    /** A pipe that cannot be opened (busy, or not made yet) this long after its marker appeared
        is taken for a crashed device and left alone until its marker is made anew. */
    static constexpr std::chrono::milliseconds retryWindow{1000};

    /** How often the directory is looked at. */
    static constexpr int scanIntervalMs = 50;

    /** Devices served at once: the watcher waits on one read per device beside the stop event,
        and the system waits on at most MAXIMUM_WAIT_OBJECTS at a time. */
    static constexpr std::size_t maxConnections = MAXIMUM_WAIT_OBJECTS - 1;

private:
    using Clock = std::chrono::steady_clock;

    // Which file a marker is. On NTFS a file made anew under the same name gets a new index but
    // may keep the old creation time; under Wine the index (an inode) may come back, but then
    // hardly with the same time.
    struct FileIdentity
    {
        DWORD volume;
        DWORD indexHigh;
        DWORD indexLow;
        FILETIME created;

        bool operator== (const FileIdentity& other) const noexcept;
    };

    using Marker = DeviceFile<FileIdentity>;

    // A present device with its one read in flight; the OVERLAPPED and the buffer stay where they
    // are while the system uses them.
    struct Connection
    {
        explicit Connection (std::shared_ptr<PipeLink> linkToUse);
        ~Connection();

        /** Starts the next read; false when the device has gone. */
        bool startRead();

        std::shared_ptr<PipeLink> link;
        std::int32_t number = -1;
        UniqueHandle readEvent; // the OVERLAPPED's
        OVERLAPPED reading{};
        bool readPending = false;
        bool dropping = false; // reading the rest of a message longer than a report
        std::uint8_t buffer[reportSize];
    };

    void run();
    void scan();
    bool tryConnect (const std::string& name, std::int32_t type, Marker& marker);
    bool servedByCurrentUser (HANDLE pipe, std::string& whyNot) const;
    void finishRead (std::size_t index);
    void removeConnection (std::size_t index);
    std::wstring markerPath (const std::string& name) const;

    DeviceSink* sink = nullptr;
    std::wstring directory;
    std::vector<BYTE> currentUser; // our TOKEN_USER
    UniqueHandle stopEvent;
    std::thread thread;

    // Owned by the backend's thread while it runs (by start and stop otherwise).
    std::vector<std::unique_ptr<Connection>> connections;
    std::map<std::string, Marker> markers;
};

} // namespace brevane::kelhidcom

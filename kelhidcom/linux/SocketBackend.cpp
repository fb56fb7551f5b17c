/*
 * Finds sockets in a device directory, connects to those whose names give a device type and passes
 * the reports they send to a sink. start opens the directory, makes a first scan on the caller's
 * thread and then hands over to one thread, whose loop sleeps in poll until a wake-up, a directory
 * event, device data or the next timed scan. A scan leads to tryConnect, which adds a connection;
 * readFrom delivers its messages and ends it through removeConnection. The containers have no
 * lock, so start and stop touch them only while that thread is not running.
 */
#include "linux/SocketBackend.h"

#include "DeviceFiles.h"
#include "InputQueue.h"
#include "linux/DeviceDirectory.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace brevane::kelhidcom
{
namespace
{
// Tells an empty message from the end of the connection, since recvmsg returns 0 for both. The
// zero time-out makes it a look at the present state and never a wait; a failed poll leaves
// revents at 0 and counts as still open.
bool peerHasClosed (int fd)
{
    pollfd wait{fd, POLLRDHUP, 0};
    return ::poll (&wait, 1, 0) != 0 && (wait.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
}

} // namespace

SocketBackend::~SocketBackend()
{
    // A std::thread destroyed while still joinable ends the program, so the thread has to be
    // joined here.
    stop();
}

void SocketBackend::start (DeviceSink& sinkToUse)
{
    // A second start begins from nothing: the old thread is joined before the sink and the
    // descriptors it uses are replaced.
    stop();
    sink = &sinkToUse;
    directoryPath = deviceDirectoryPath();

    std::string whyNot;
    directoryFd.reset (openDeviceDirectory (directoryPath, whyNot));
    if (directoryFd.valid())
    {
        // closedir closes the descriptor that the listing was made from, so the listing gets a
        // duplicate and directoryFd stays usable for fstatat and for the /proc paths.
        UniqueFd listingFd (::fcntl (directoryFd.get(), F_DUPFD_CLOEXEC, 0));
        directory = listingFd.valid() ? ::fdopendir (listingFd.get()) : nullptr;
        if (directory == nullptr)
        {
            whyNot = "cannot list " + directoryPath + ": " + std::strerror (errno);
            directoryFd.reset();
        }
        else
            listingFd.release(); // the listing owns it now
    }
    if (directoryFd.valid())
    {
        wakeFd.reset (::eventfd (0, EFD_CLOEXEC | EFD_NONBLOCK));
        if (!wakeFd.valid())
            whyNot = std::string ("cannot watch for devices: ") + std::strerror (errno);
    }
    if (!directoryFd.valid() || !wakeFd.valid())
    {
        std::fprintf (stderr, "kelhidcom: serving no virtual devices: %s\n", whyNot.c_str());
        stop();
        return;
    }

    // The watch comes before the first scan: a socket made between the two then raises an event,
    // where the opposite order could miss it.
    openInotify();
    stopping = false;
    // Sockets that accept at once are reported to the sink here, before start returns.
    scan();

    if (!startServing (thread, "virtual devices", [this] { run(); }))
        stop();
}

void SocketBackend::stop()
{
    if (thread.joinable())
    {
        // The flag is set before the wake-up because run checks it as soon as poll returns.
        // Nothing reads wakeFd back, so it stays readable until it is closed below.
        stopping = true;
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto written = ::write (wakeFd.get(), &one, sizeof (one));
        thread.join();
    }

    // From here on no other thread uses the containers. The sink gets no deviceRemoved for these
    // devices, unlike those that end in readFrom.
    for (auto& connection : connections)
        connection.link->disconnect();
    connections.clear();
    files.clear();
    waits.clear();

    inotifyFd.reset();
    wakeFd.reset();
    if (directory != nullptr)
        ::closedir (directory);
    directory = nullptr;
    directoryFd.reset();
    sink = nullptr;
}

void SocketBackend::openInotify()
{
    inotifyFd.reset (::inotify_init1 (IN_NONBLOCK | IN_CLOEXEC));
    if (!inotifyFd.valid())
        return;

    // Watch the directory that was checked, not whatever its path names by now.
    const auto checked = "/proc/self/fd/" + std::to_string (directoryFd.get());
    constexpr std::uint32_t mask = IN_CREATE | IN_MOVED_TO | IN_DELETE | IN_MOVED_FROM |
                                   IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
    // The plain path is the second choice, for when the /proc entry cannot be watched. If both
    // fail, the invalid descriptor makes run scan on the clock.
    if (::inotify_add_watch (inotifyFd.get(), checked.c_str(), mask) < 0 &&
        ::inotify_add_watch (inotifyFd.get(), directoryPath.c_str(), mask) < 0)
        inotifyFd.reset();
}

void SocketBackend::drainInotify()
{
    alignas (inotify_event) char buffer[4096];
    for (;;)
    {
        const auto got = ::read (inotifyFd.get(), buffer, sizeof (buffer));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return;

        for (ssize_t offset = 0; offset + static_cast<ssize_t> (sizeof (inotify_event)) <= got;)
        {
            inotify_event event{};
            std::memcpy (&event, buffer + offset, sizeof (event));
            // Without its watch the directory is scanned on the clock instead.
            if ((event.mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF)) != 0)
            {
                inotifyFd.reset();
                return;
            }
            // The name after the header is padded with null bytes and len counts them. A name of 8
            // characters with len 16 makes an event of 16 + 16 = 32 bytes, and strnlen below cuts
            // the name back to 8.
            const auto next = offset + static_cast<ssize_t> (sizeof (inotify_event) + event.len);
            if ((event.mask & (IN_DELETE | IN_MOVED_FROM)) != 0 && event.len > 0 && next <= got)
            {
                const char* name = buffer + offset + sizeof (inotify_event);
                fileDeleted (std::string (name, ::strnlen (name, event.len)));
            }
            offset = next;
        }
    }
}

// An unsettled file keeps run on the clock, because a listener that begins to accept raises no
// directory event.
bool SocketBackend::attemptsPending() const
{
    return std::any_of (files.begin(), files.end(),
                        [] (const auto& entry) { return !entry.second.settled; });
}

std::string SocketBackend::socketPath (const std::string& name) const
{
    // The size must stay below that of sun_path to leave room for the terminating null. With the
    // 108 bytes of Linux, a path of 107 characters is used as it is and one of 108 goes through
    // /proc.
    auto path = directoryPath + "/" + name;
    if (path.size() < sizeof (sockaddr_un::sun_path))
        return path;
    // A long directory path is reached through the open descriptor instead.
    return "/proc/self/fd/" + std::to_string (directoryFd.get()) + "/" + name;
}

void SocketBackend::scan()
{
    // The listing stays open from scan to scan, so it has to be rewound before each reading.
    std::vector<std::pair<std::string, std::int32_t>> present;
    ::rewinddir (directory);
    while (const auto* entry = ::readdir (directory))
    {
        std::string name (entry->d_name);
        if (const auto type = deviceTypeOfName (name, ".sock"))
            present.emplace_back (std::move (name), *type);
    }

    lookAtDeviceFiles (
        files, std::move (present),
        [this] (const std::string& name) -> std::optional<FileIdentity>
        {
            struct stat info
            {
            };
            // Links are not followed: a symbolic link to a socket has no identity here, just like
            // a plain file or one that has vanished.
            if (::fstatat (directoryFd.get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 ||
                !S_ISSOCK (info.st_mode))
                return std::nullopt;
            return FileIdentity{info.st_dev, info.st_ino, info.st_ctim};
        },
        [this] (const std::string& name, std::int32_t type, SocketFile& file)
        { return tryConnect (name, type, file); },
        retryWindow);
}

bool SocketBackend::tryConnect (const std::string& name, std::int32_t type, SocketFile& file)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const auto path = socketPath (name);
    if (path.size() >= sizeof (address.sun_path))
    {
        // Another attempt would fail in the same way, so the file no longer counts as pending.
        file.settled = true;
        return false;
    }
    std::memcpy (address.sun_path, path.c_str(), path.size() + 1);

    UniqueFd fd (::socket (AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!fd.valid())
        return false;

    // Refused: nobody listens (yet: a device binds its socket before it listens, or it has
    // crashed) or its queue is full. Tried again on the next scans for a while.
    if (::connect (fd.get(), reinterpret_cast<const sockaddr*> (&address), sizeof (address)) != 0)
        return false;

    auto link = SocketLink::create (std::move (fd));
    if (link == nullptr)
        return false;

    // Settled even if the sink then refuses the device with a negative number, so a refusal does
    // not keep the timed scans going. The failures above leave it unset and are pending still.
    file.settled = true;
    const auto number = sink->deviceArrived (type, link);
    if (number < 0)
    {
        link->disconnect();
        return false;
    }
    file.connected = true;
    // The identity is kept so that removeConnection can tell this file from a later one of the
    // same name.
    connections.push_back ({std::move (link), number, name, file.identity});
    return true;
}

void SocketBackend::run()
{
    auto nextScan = Clock::now() + std::chrono::milliseconds (scanIntervalMs);

    while (!stopping)
    {
        waits.clear();
        waits.push_back ({wakeFd.get(), POLLIN, 0});
        // Kept for the whole pass, since drainInotify may close the descriptor after waits was
        // laid out with it. Connection 3 is at waits[5] while watching and at waits[4] otherwise.
        const bool watching = inotifyFd.valid();
        if (watching)
            waits.push_back ({inotifyFd.get(), POLLIN, 0});
        const auto firstDevice = waits.size();
        for (const auto& connection : connections)
            waits.push_back ({connection.link->socket(), POLLIN, 0});

        const bool onTheClock = !watching || attemptsPending();
        int timeoutMs = -1;
        if (onTheClock)
        {
            // Rounded up: with 0.4 ms left, rounding down would give a time-out of 0 and the loop
            // would spin until the scan is due.
            const auto left =
                std::chrono::ceil<std::chrono::milliseconds> (nextScan - Clock::now());
            timeoutMs = static_cast<int> (std::max<std::int64_t> (0, left.count()));
        }

        if (::poll (waits.data(), waits.size(), timeoutMs) < 0)
        {
            // A lasting poll error would otherwise turn the loop into a busy one; the pause is 50
            // ms.
            if (errno != EINTR)
                ::usleep (scanIntervalMs * 1000);
            continue;
        }
        if (stopping)
            break;

        bool rescan = false;
        if (watching && waits[1].revents != 0)
        {
            drainInotify();
            rescan = true;
        }
        if (onTheClock && Clock::now() >= nextScan)
        {
            nextScan = Clock::now() + std::chrono::milliseconds (scanIntervalMs);
            rescan = true;
        }

        // Backwards, so that a removal does not move the devices still to be served.
        for (auto i = connections.size(); i-- > 0;)
            if (const auto events = waits[firstDevice + i].revents; events != 0)
                readFrom (i);

        // Comes after the reads because removeConnection may have set rescanNeeded during this
        // pass, and poll might then sleep with no time-out.
        if (rescan || rescanNeeded)
        {
            rescanNeeded = false;
            // nextScan is stale after a time without the clock. Setting it anew gives attempts
            // that this scan leaves pending a full interval before the next one.
            if (!onTheClock)
                nextScan = Clock::now() + std::chrono::milliseconds (scanIntervalMs);
            scan();
        }
    }
}

void SocketBackend::readFrom (std::size_t index)
{
    // This reference dangles once removeConnection has erased the element, hence the return right
    // after that call.
    const auto& connection = connections[index];
    const int fd = connection.link->socket();

    // At most one turn's worth, so that a flooding device cannot starve the others; whatever
    // is left makes the next poll return at once.
    for (int i = 0; i < readsPerTurn; ++i)
    {
        std::uint8_t buffer[InputQueue::maxReportSize];
        iovec part{buffer, sizeof (buffer)};
        msghdr message{};
        message.msg_iov = &part;
        message.msg_iovlen = 1;

        const auto got = ::recvmsg (fd, &message, MSG_DONTWAIT);
        if (got > 0)
        {
            // A message longer than a report arrives cut short; it is dropped whole.
            if ((message.msg_flags & MSG_TRUNC) == 0)
                sink->inputReceived (connection.number, buffer, static_cast<std::size_t> (got));
            continue;
        }
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && !peerHasClosed (fd))
            return;
        // 0 is an empty message (dropped) or, once the device has closed its end, the end.
        if (got == 0 && !peerHasClosed (fd))
            continue;

        removeConnection (index, true);
        return;
    }
}

void SocketBackend::fileDeleted (const std::string& name)
{
    const auto found = files.find (name);
    if (found == files.end())
        return;

    // While connected, the entry may already stand for a newer file that a scan found before
    // this event was read; forgetting it now could connect that file twice. It is forgotten
    // when its connection ends instead.
    if (found->second.connected)
        found->second.replaced = true;
    else
        files.erase (found);
}

void SocketBackend::removeConnection (std::size_t index, bool notify)
{
    // Moved out first, as the link, name and number are still needed after the element is erased.
    auto connection = std::move (connections[index]);
    connections.erase (connections.begin() + static_cast<std::ptrdiff_t> (index));
    connection.link->disconnect();

    const auto found = files.find (connection.name);
    // The name may by now stand for a newer file, whose entry must not be marked as unconnected
    // when the old connection ends.
    if (found != files.end() && found->second.identity == connection.file)
    {
        found->second.connected = false;
        if (found->second.replaced)
        {
            files.erase (found);
            // The deletion event was used up while the device was connected, so a new file of this
            // name may need a scan of its own to be found.
            rescanNeeded = true;
        }
    }

    if (notify)
        sink->deviceRemoved (connection.number);
}

} // namespace brevane::kelhidcom

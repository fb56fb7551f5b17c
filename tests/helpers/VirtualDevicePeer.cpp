/*
 * Plays the device end of a Unix-domain packet socket, so that a test controls what the HID
 * library talks to. One thread, run(), accepts connections and receives reports; opening and
 * closing sockets reaches it as tasks through perform(), which waits for them. The mutex guards
 * the shared fields, the condition variable tells waiting test threads of changes, and an eventfd
 * interrupts the thread's poll. Sending is the exception: it happens on the caller's thread,
 * through a duplicate of the connection.
 */
#include "helpers/VirtualDevicePeer.h"
#include "helpers/ProgramEnvironment.h"
#include "helpers/Wait.h"

#include "protocol/Reports.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <utility>

#include <fcntl.h>
#include <linux/sockios.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace brevane::test
{

//==============================================================================
ScopedDeviceDirectory::ScopedDeviceDirectory()
    : directory (deviceFolder())
{
    makeEmptyFolder (directory);
}

ScopedDeviceDirectory::~ScopedDeviceDirectory()
{
    makeEmptyFolder (directory);
}

//==============================================================================
VirtualDevicePeer::VirtualDevicePeer (std::string directoryToUse, std::int32_t type,
                                      std::string label)
    : directory (std::move (directoryToUse))
    , path (directory + "/" + std::to_string (type) + "-" + label + ".sock")
{
    // Made before the thread starts, because run() polls it from its first pass. Non-blocking, so
    // the read that drains it returns at once when poll woke for a socket instead.
    wakeFd = ::eventfd (0, EFD_CLOEXEC | EFD_NONBLOCK);
    thread = std::thread ([this] { run(); });
}

VirtualDevicePeer::~VirtualDevicePeer()
{
    // unplug() needs the running thread to carry out its task, so it comes before quitting is set.
    // wakeFd is closed after the join, since the loop polls it until it ends.
    unplug();
    {
        const std::lock_guard<std::mutex> lock (mutex);
        quitting = true;
    }
    wake();
    thread.join();
    ::close (wakeFd);
}

void VirtualDevicePeer::wake()
{
    // An eventfd adds up what is written, so several wakes merge into one, and a wake sent just
    // before poll makes that poll return at once.
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = ::write (wakeFd, &one, sizeof (one));
}

void VirtualDevicePeer::perform (std::function<void()> task)
{
    // On the peer's own thread waiting would never end, as that thread is the one that empties the
    // queue, so the task runs in place.
    if (std::this_thread::get_id() == thread.get_id())
    {
        task();
        return;
    }

    std::unique_lock<std::mutex> lock (mutex);
    tasks.push_back (std::move (task));
    // Tasks run in queue order, so the third one ever queued waits until tasksDone reaches 3.
    // While the peer is not quitting, the task has run by the time this returns, which lets
    // callers capture locals by reference.
    const auto ticket = ++tasksQueued;
    lock.unlock();
    wake();
    lock.lock();
    changed.wait (lock, [this, ticket] { return tasksDone >= ticket || quitting; });
}

bool VirtualDevicePeer::plugIn()
{
    bool plugged = false;
    perform (
        [this, &plugged]
        {
            if (listenFd >= 0)
                return;

            // Bound and listening under a name the library ignores, then renamed into place, so
            // that the library never finds a socket that refuses it.
            static std::atomic<int> plugs{0};
            // The process id and a counter shared by all peers keep two plug-ins from using the
            // same temporary name.
            const auto hidden = directory + "/.plugging-" + std::to_string (::getpid()) + "-" +
                                std::to_string (++plugs) + ".tmp";
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            // The path must fit with its terminating zero: Linux gives sun_path 108 bytes, so 107
            // characters pass and 108 are refused.
            if (hidden.size() >= sizeof (address.sun_path))
                return;
            std::memcpy (address.sun_path, hidden.c_str(), hidden.size() + 1);

            const int fd = ::socket (AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            if (fd < 0)
                return;
            ::unlink (hidden.c_str());
            if (::bind (fd, reinterpret_cast<const sockaddr*> (&address), sizeof (address)) != 0 ||
                ::listen (fd, 8) != 0 || ::rename (hidden.c_str(), path.c_str()) != 0)
            {
                ::unlink (hidden.c_str());
                ::close (fd);
                return;
            }
            const std::lock_guard<std::mutex> lock (mutex);
            listenFd = fd;
            plugged = true;
        });
    return plugged;
}

void VirtualDevicePeer::unplug()
{
    perform (
        [this]
        {
            // Both steps run on the peer's thread, so the loop cannot accept a queued connection
            // between them.
            closeConnection();
            closeListener();
        });
}

void VirtualDevicePeer::closeConnection()
{
    // Takes the mutex itself, so the caller must not hold it.
    const std::lock_guard<std::mutex> lock (mutex);
    if (connectionFd < 0)
        return;
    // Shut down first: a send in progress on a duplicate must not keep the connection open.
    ::shutdown (connectionFd, SHUT_RDWR);
    ::close (connectionFd);
    connectionFd = -1;
    changed.notify_all();
}

void VirtualDevicePeer::closeListener()
{
    const std::lock_guard<std::mutex> lock (mutex);
    if (listenFd < 0)
        return;
    ::unlink (path.c_str());
    ::close (listenFd);
    listenFd = -1;
}

void VirtualDevicePeer::setReading (bool shouldRead)
{
    {
        const std::lock_guard<std::mutex> lock (mutex);
        reading = shouldRead;
    }
    // The poll in progress still has the old event mask; waking makes run() build it again.
    wake();
}

bool VirtualDevicePeer::send (const void* data, std::size_t size)
{
    int fd = -1;
    {
        // The library counts a device as present once its connection is queued; the peer's
        // thread may not have taken it yet.
        std::unique_lock<std::mutex> lock (mutex);
        // Ends early when unplugged, as no connection can come then. The duplicate taken under the
        // lock stays valid if the peer's thread closes connectionFd meanwhile, so the bytes cannot
        // go to another descriptor that was given the same number.
        changed.wait_for (lock, std::chrono::seconds (5),
                          [this] { return connectionFd >= 0 || listenFd < 0; });
        if (connectionFd >= 0)
            fd = ::fcntl (connectionFd, F_DUPFD_CLOEXEC, 0);
    }
    if (fd < 0)
        return false;

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (5);
    bool sent = false;
    for (;;)
    {
        // MSG_NOSIGNAL turns a closed connection into an error instead of a SIGPIPE that would end
        // the test process. An empty message returns 0, which equals its size and counts as sent.
        const auto result = ::send (fd, data, size, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (result >= 0)
        {
            sent = static_cast<std::size_t> (result) == size;
            break;
        }
        if (errno == EINTR)
            continue;
        if ((errno != EAGAIN && errno != EWOULDBLOCK) ||
            std::chrono::steady_clock::now() >= deadline)
            break;
        // Waits at most 100 ms at a time, so that the deadline is looked at again even if no room
        // appears.
        pollfd room{fd, POLLOUT, 0};
        ::poll (&room, 1, 100);
    }
    ::close (fd);
    return sent;
}

bool VirtualDevicePeer::sendAnswer (std::uint8_t code, std::size_t length)
{
    std::vector<std::uint8_t> answer (length, 0);
    if (length > ReportLayout::codeOffset)
        answer[ReportLayout::codeOffset] = code;
    return send (answer.data(), answer.size());
}

bool VirtualDevicePeer::isConnected() const
{
    const std::lock_guard<std::mutex> lock (mutex);
    return connectionFd >= 0;
}

int VirtualDevicePeer::connectionCount() const
{
    const std::lock_guard<std::mutex> lock (mutex);
    return connections;
}

template <typename Predicate>
bool VirtualDevicePeer::waitUntil (std::chrono::milliseconds timeout, Predicate predicate) const
{
    // The predicate runs with the mutex held, so it reads the fields directly and must not lock.
    // It is tested before the first wait, so a condition that already holds returns at once.
    std::unique_lock<std::mutex> lock (mutex);
    return changed.wait_for (lock, timeout, predicate);
}

bool VirtualDevicePeer::waitForConnections (int count, std::chrono::milliseconds timeout)
{
    return waitUntil (timeout, [this, count] { return connections >= count; });
}

bool VirtualDevicePeer::waitForDisconnection (std::chrono::milliseconds timeout)
{
    return waitUntil (timeout, [this] { return connectionFd < 0; });
}

bool VirtualDevicePeer::waitForReports (std::size_t count, std::chrono::milliseconds timeout)
{
    return waitUntil (timeout, [this, count] { return reports.size() >= count; });
}

bool VirtualDevicePeer::waitUntilTaken (std::chrono::milliseconds timeout)
{
    bool gone = false;
    // Polled, because nothing notifies when the other end reads. The name is qualified because the
    // member waitUntil hides the free function. A lost connection ends the polling early through
    // gone, and the answer is then false.
    const bool taken = test::waitUntil (
        [this, &gone]
        {
            int waiting = -1;
            const std::lock_guard<std::mutex> lock (mutex);
            // What this end has sent and the other end has not read yet.
            gone = connectionFd < 0 || ::ioctl (connectionFd, SIOCOUTQ, &waiting) != 0;
            return gone || waiting == 0;
        },
        timeout);
    return taken && !gone;
}

std::vector<VirtualDevicePeer::Report> VirtualDevicePeer::received() const
{
    const std::lock_guard<std::mutex> lock (mutex);
    return reports;
}

std::size_t VirtualDevicePeer::receivedCount() const
{
    const std::lock_guard<std::mutex> lock (mutex);
    return reports.size();
}

//==============================================================================
void VirtualDevicePeer::run()
{
    for (;;)
    {
        std::deque<std::function<void()>> pending;
        {
            const std::lock_guard<std::mutex> lock (mutex);
            if (quitting)
                break;
            // Swapped out so that the tasks run without the lock, which they take themselves.
            pending.swap (tasks);
        }
        for (auto& task : pending)
            task();
        if (!pending.empty())
        {
            const std::lock_guard<std::mutex> lock (mutex);
            // The notification also reaches a send() still waiting for a connection when unplug()
            // closes the listener, as closeListener() notifies no one.
            tasksDone += pending.size();
            changed.notify_all();
        }

        pollfd waits[3]{};
        nfds_t count = 0;
        int listening = -1;
        int connected = -1;
        {
            const std::lock_guard<std::mutex> lock (mutex);
            waits[count++] = {wakeFd, POLLIN, 0};
            // One connection at a time: while it is open the listener is left out and further
            // clients wait in its backlog. With only a listener, it is entry 1 and count ends at
            // 2.
            if (connectionFd < 0 && listenFd >= 0)
            {
                listening = static_cast<int> (count);
                waits[count++] = {listenFd, POLLIN, 0};
            }
            if (connectionFd >= 0)
            {
                connected = static_cast<int> (count);
                // Even with no events asked for, poll reports hang-ups and errors, so a peer that
                // has stopped reading still notices the library leaving.
                waits[count++] = {connectionFd, static_cast<short> (reading ? POLLIN : 0), 0};
            }
        }

        if (::poll (waits, count, -1) < 0)
            continue;

        std::uint64_t drained = 0;
        [[maybe_unused]] const auto got = ::read (wakeFd, &drained, sizeof (drained));

        if (listening >= 0 && waits[listening].revents != 0)
        {
            const int fd =
                ::accept4 (waits[listening].fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (fd >= 0)
            {
                const std::lock_guard<std::mutex> lock (mutex);
                connectionFd = fd;
                ++connections;
                changed.notify_all();
            }
        }

        if (connected >= 0 && waits[connected].revents != 0)
        {
            if ((waits[connected].revents & POLLIN) != 0)
                takeReports();
            else
                closeConnection();
        }
    }
}

void VirtualDevicePeer::takeReports()
{
    // The bound lets run() get back to its tasks under a steady stream of reports; what is left
    // makes the next poll return at once.
    for (int i = 0; i < 64; ++i)
    {
        int fd = -1;
        {
            const std::lock_guard<std::mutex> lock (mutex);
            if (!reading || connectionFd < 0)
                return;
            // Usable after the lock is released, because connections are closed only on this
            // thread.
            fd = connectionFd;
        }

        std::uint8_t buffer[256];
        const auto got = ::recv (fd, buffer, sizeof (buffer), MSG_DONTWAIT);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return;
        if (got <= 0)
        {
            // The library sends no empty messages: 0 is the end of the connection.
            closeConnection();
            return;
        }

        const std::lock_guard<std::mutex> lock (mutex);
        reports.emplace_back (buffer, buffer + got);
        changed.notify_all();
    }
}

} // namespace brevane::test

/*
 * Plays a controller on a Unix socket: one thread polls a wake-up descriptor, the listening socket
 * and the host connection, passes each message to the model and sends back its answers at the set
 * pace. start() makes the wake-up descriptor and plugs in before that thread exists; afterwards
 * the thread alone opens and closes the sockets. Other threads set an atomic and then write to the
 * wake-up descriptor. The status they read is a copy, refreshed under the lock, which is not held
 * while printing or sending.
 */
#include "DeviceSocket.h"

#include "PictureStore.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iostream>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace brevane::sim
{

namespace
{
constexpr int sendTimeoutMs = 2000; // as long as the library waits for a slow device
constexpr long nanosPerSecond = 1'000'000'000;
constexpr long longestSleepNs = 50'000'000; // a long pace still notices stop and unplug soon
// The least delay that the schedule makes good; with a longer pace the limit is one pace.
constexpr long maxCatchUpNs = 20'000'000;

void tellUser (const std::string& line)
{
    std::cout << "tarvik-sim: " << line << std::endl;
}

void warnUser (const std::string& line)
{
    std::cerr << "tarvik-sim: " << line << std::endl;
}

// The text describes errno as it stands at the call.
std::string systemError (const std::string& what)
{
    return what + ": " + std::strerror (errno);
}

// Fails when the path and its closing zero do not fit into sun_path, because a shortened path
// would name a different file.
bool makeAddress (const std::string& path, sockaddr_un& address)
{
    address = {};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof (address.sun_path))
        return false;
    std::memcpy (address.sun_path, path.c_str(), path.size() + 1);
    return true;
}

sockaddr* asSocketAddress (sockaddr_un& address)
{
    return reinterpret_cast<sockaddr*> (&address);
}

// Expects nanos not to be negative. Both fractions are below one second, so a single carry is
// enough: 1.9 s plus 200 ms gives 1 s and 1,100,000,000 ns, which becomes 2 s and 100,000,000 ns.
timespec addNanos (timespec time, long nanos)
{
    time.tv_sec += nanos / nanosPerSecond;
    time.tv_nsec += nanos % nanosPerSecond;
    if (time.tv_nsec >= nanosPerSecond)
    {
        time.tv_nsec -= nanosPerSecond;
        ++time.tv_sec;
    }
    return time;
}

// Strict: equal times are not before each other, which waitForNextSlot() uses to recognise its
// last sleep.
bool isBefore (const timespec& a, const timespec& b)
{
    return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

// The monotonic clock does not jump when the system time is set, and waitForNextSlot() sleeps on
// the same clock.
timespec now()
{
    timespec time{};
    clock_gettime (CLOCK_MONOTONIC, &time);
    return time;
}

/** @return the whole milliseconds from now until @p deadline, rounded up; 0 once passed. */
int millisecondsUntil (const timespec& deadline)
{
    const auto from = now();
    const auto nanos =
        (deadline.tv_sec - from.tv_sec) * nanosPerSecond + (deadline.tv_nsec - from.tv_nsec);
    // 1.2 ms left gives 2. Rounding down would turn the last fraction of a millisecond into 0,
    // which sendAnswer() takes as time run out.
    return nanos <= 0 ? 0 : static_cast<int> ((nanos + 999'999) / 1'000'000);
}
} // namespace

//==============================================================================
DeviceSocket::DeviceSocket (ControllerModel& modelToServe, PictureStore* pictureStore,
                            std::string deviceDirectory, const std::string& label,
                            long paceInMicroseconds)
    : model (modelToServe)
    , store (pictureStore)
    , directory (std::move (deviceDirectory))
    , finalPath (directory + "/8-" + label + ".sock")
    // A dot name is none of the library's business: the socket listens before it gets the
    // name the library looks for, so the library never finds it unanswered.
    , temporaryPath (directory + "/.8-" + label + ".sock." + std::to_string (getpid()))
    , paceMicroseconds (paceInMicroseconds)
{
    // Read without the lock, as no thread runs yet. The generation is stored with the picture so
    // that changed() fetches only a newer one.
    current.lastOperation = model.lastOperation();
    current.picture = model.storedPicture();
    current.pictureGeneration = model.pictureGeneration();
}

DeviceSocket::~DeviceSocket()
{
    stop();
}

std::string DeviceSocket::start()
{
    // Must exist before the thread, which polls it in every round. Non-blocking, so neither wake()
    // nor the thread's read of it can hang.
    wakeFd = eventfd (0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wakeFd < 0)
        return systemError ("cannot make an event descriptor");

    if (auto problem = plugIn(); !problem.empty())
    {
        // stop() does nothing without a thread, so the descriptor has to be closed here.
        close (wakeFd);
        wakeFd = -1;
        return problem;
    }
    thread = std::thread ([this] { run(); });
    return {};
}

void DeviceSocket::stop()
{
    if (!thread.joinable())
        return;
    // Set before the wake-up; the other way round the thread could look too early and go back to
    // an endless poll.
    stopRequested = true;
    wake();
    // The thread polls wakeFd until it ends, so the descriptor is closed only after the join.
    thread.join();
    close (wakeFd);
    wakeFd = -1;
}

void DeviceSocket::setPlugged (bool shouldBePlugged)
{
    // A second request before the thread wakes replaces the first.
    plugRequest = shouldBePlugged ? 1 : 0;
    wake();
}

DeviceSocket::Status DeviceSocket::status() const
{
    std::lock_guard<std::mutex> guard (lock);
    return current;
}

void DeviceSocket::wake()
{
    // An eventfd takes an 8-byte number and adds it to its counter, so several wake-ups before the
    // next read merge into one. A write refused because the counter is full does no harm: the
    // descriptor is readable already.
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = write (wakeFd, &one, sizeof (one));
}

void DeviceSocket::changed()
{
    // Called with the lock held.
    current.reportsReceived = model.reportsReceived();
    current.lastOperation = model.lastOperation();
    current.lastComplaint = model.lastComplaint();
    // The picture is fetched again only when its generation has moved.
    if (current.pictureGeneration != model.pictureGeneration())
    {
        current.picture = model.storedPicture();
        current.pictureGeneration = model.pictureGeneration();
    }
    ++current.changes;
}

//==============================================================================
void DeviceSocket::run()
{
    while (!stopRequested)
    {
        // Entry 0 is the wake-up descriptor; the others are packed behind it. Index 3 marks an
        // absent one, as it is never below count in that case. Plugged in without a host, listenAt
        // is 1, hostAt is 3 and count is 2.
        pollfd fds[3] = {};
        nfds_t count = 0;
        fds[count++] = {wakeFd, POLLIN, 0};
        const auto listenAt = listenFd >= 0 ? count++ : nfds_t (3);
        if (listenFd >= 0)
            fds[listenAt] = {listenFd, POLLIN, 0};
        const auto hostAt = hostFd >= 0 ? count++ : nfds_t (3);
        if (hostFd >= 0)
            fds[hostAt] = {hostFd, POLLIN, 0};

        // Nothing waiting when its slot has come: the stream has paused.
        if (slotKnown && hostAt < count)
        {
            // A time-out of 0 only looks and does not wait. With the slot forgotten, the next
            // report starts a new schedule and does not catch up on the pause.
            pollfd waiting{hostFd, POLLIN, 0};
            if (poll (&waiting, 1, 0) == 0)
                slotKnown = false;
        }

        if (poll (fds, count, -1) < 0)
        {
            // A signal merely interrupted the wait; any other error ends the loop, and the unplug
            // below still cleans up.
            if (errno == EINTR)
                continue;
            warnUser (systemError ("poll failed"));
            break;
        }

        if (fds[0].revents != 0)
        {
            // Reading sets the counter back to zero; otherwise every later poll would return at
            // once.
            std::uint64_t ignored = 0;
            [[maybe_unused]] const auto got = read (wakeFd, &ignored, sizeof (ignored));
            // Takes the request and clears it in one step, so one made meanwhile is kept for the
            // next round.
            const auto request = plugRequest.exchange (-1);
            if (request == 0 && listenFd >= 0)
            {
                unplug();
                tellUser ("unplugged");
            }
            else if (request == 1 && listenFd < 0)
            {
                auto problem = plugIn();
                if (problem.empty())
                    tellUser ("plugged in again on " + finalPath);
                else
                    warnUser (problem);
            }
            continue; // the descriptors may have changed
        }
        // The host first: a host that has just gone must not make a new one look like a
        // second host.
        if (hostAt < count && fds[hostAt].revents != 0)
            readReport();
        // listenFd is tested again because readReport() may have unplugged and closed it since the
        // poll.
        if (listenAt < count && fds[listenAt].revents != 0 && listenFd >= 0)
            acceptHost();
    }
    unplug();
}

std::string DeviceSocket::plugIn()
{
    // The first failure fills problem, and the later steps are skipped while it is set.
    std::string problem;
    sockaddr_un address{};
    if (!makeAddress (temporaryPath, address))
        problem = "the socket path " + temporaryPath + " is too long for a Unix socket";

    // A socket file left by a crashed device is ours to replace; a live one is not.
    struct stat info
    {
    };
    if (problem.empty() && lstat (finalPath.c_str(), &info) == 0)
    {
        if (!S_ISSOCK (info.st_mode))
            problem = finalPath + " exists and is not a socket; refusing to replace it";
        else
        {
            // The result needs no check: finalPath is shorter than temporaryPath, which has just
            // been found to fit.
            sockaddr_un existing{};
            makeAddress (finalPath, existing);
            // Connecting tells a live socket from a leftover file. Success means that somebody
            // listens, and so does EAGAIN, which a non-blocking connect gives when the listener's
            // queue is full. A refused connection means the file can go.
            const auto probe = socket (AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
            const auto answered = probe >= 0 && (connect (probe, asSocketAddress (existing),
                                                          sizeof (existing)) == 0 ||
                                                 errno == EAGAIN);
            if (probe >= 0)
                close (probe);
            if (answered)
                problem = "another device already listens on " + finalPath;
            else
                unlink (finalPath.c_str());
        }
    }

    int fd = -1;
    if (problem.empty())
    {
        fd = socket (AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
        // bind() creates the file and fails if the name exists, so a leftover under the temporary
        // name is removed first. Then the order matters: bind, listen, and only then link to the
        // public name. link() also fails when that name exists, so a device that took it in the
        // meantime is not overwritten.
        unlink (temporaryPath.c_str());
        if (fd < 0)
            problem = systemError ("cannot make a socket");
        else if (bind (fd, asSocketAddress (address), sizeof (address)) != 0)
            problem = systemError ("cannot bind " + temporaryPath);
        else if (listen (fd, 4) != 0)
            problem = systemError ("cannot listen on " + temporaryPath);
        else if (link (temporaryPath.c_str(), finalPath.c_str()) != 0)
            problem = systemError ("cannot name the socket " + finalPath);
        else if (lstat (finalPath.c_str(), &info) != 0)
            problem = systemError ("cannot examine " + finalPath);
        // Success or not, the temporary name goes. The socket stays reachable through the second
        // link.
        unlink (temporaryPath.c_str());
    }

    std::lock_guard<std::mutex> guard (lock);
    if (!problem.empty())
    {
        if (fd >= 0)
            close (fd);
        current.plugProblem = problem;
        ++current.changes;
        return problem;
    }
    listenFd = fd;
    // Device and inode identify the file made here, so that unplug() can tell it from one that has
    // since taken the name.
    socketDevice = info.st_dev;
    socketInode = info.st_ino;
    model.pluggedIn();
    current.plugged = true;
    current.plugProblem.clear();
    changed();
    return {};
}

void DeviceSocket::unplug()
{
    // listenFd doubles as the mark of being plugged in, so a second call does nothing.
    if (listenFd < 0)
        return;

    // The name goes first, so a host that looks again after losing us finds nothing.
    struct stat info
    {
    };
    // Removes the name only while it still belongs to this socket; another device's file stays.
    if (lstat (finalPath.c_str(), &info) == 0 && info.st_dev == socketDevice &&
        info.st_ino == socketInode)
        unlink (finalPath.c_str());

    {
        // The scope ends before dropHost(), which takes the same non-recursive lock itself and
        // would otherwise deadlock.
        std::lock_guard<std::mutex> guard (lock);
        model.unplugged();
    }
    if (hostFd >= 0)
        dropHost();
    close (listenFd);
    listenFd = -1;
    slotKnown = false;

    std::lock_guard<std::mutex> guard (lock);
    current.plugged = false;
    changed();
}

void DeviceSocket::acceptHost()
{
    // The accepted socket is left in blocking mode, which is why receiving and sending pass
    // MSG_DONTWAIT.
    const auto fd = accept4 (listenFd, nullptr, nullptr, SOCK_CLOEXEC);
    // No connection was obtained, so nothing changes and the loop polls again.
    if (fd < 0)
        return;
    if (hostFd >= 0)
    {
        // A controller has one host; a second connection (another library) is turned away.
        close (fd);
        warnUser ("turned away a second host connection; the controller serves one at a time");
        return;
    }
    hostFd = fd;
    slotKnown = false;
    tellUser ("host connected");
    std::lock_guard<std::mutex> guard (lock);
    current.hostConnected = true;
    ++current.changes;
}

void DeviceSocket::dropHost()
{
    // Needs a connected host and the lock not held. Setting hostFd to -1 takes the descriptor out
    // of the next poll and ends the pacing.
    close (hostFd);
    hostFd = -1;
    std::lock_guard<std::mutex> guard (lock);
    model.hostDisconnected();
    current.hostConnected = false;
    changed();
}

// Runs for any event on the host socket, so a hang-up or an error is also found here, through the
// result of recvmsg(). SOCK_SEQPACKET keeps message borders, so one call takes exactly one
// message.
void DeviceSocket::readReport()
{
    std::uint8_t buffer[wire::reportSize];
    iovec part{buffer, sizeof (buffer)};
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;

    // MSG_TRUNC: the whole length of the message even when it is longer than the buffer, so
    // that the complaint names it; the model looks at the bytes only of a 64-byte report.
    const auto got = recvmsg (hostFd, &message, MSG_DONTWAIT | MSG_TRUNC);
    // Nothing to read after all, or a signal came first: the connection stays and the loop polls
    // again.
    if (got < 0 && (errno == EAGAIN || errno == EINTR))
        return;
    if (got <= 0)
    {
        dropHost();
        tellUser ("host disconnected");
        return;
    }

    const auto size = static_cast<std::size_t> (got);

    Reaction reaction;
    {
        // Printing and sending stay outside the lock, so status() does not wait for a slow host.
        std::lock_guard<std::mutex> guard (lock);
        reaction = model.receive (buffer, size);
        changed();
    }

    if (!reaction.complaint.empty())
        warnUser (reaction.complaint);
    if (!reaction.outcome.empty())
    {
        tellUser (reaction.outcome);
        if (store != nullptr)
            store->noteOperation (reaction.outcome);
    }

    for (const auto& answer : reaction.answers)
        if (!sendAnswer (answer))
            break;

    // Checked after the answers have been offered, so the last report still gets its replies.
    // unplug() closes the host as well, hence no pacing afterwards.
    if (reaction.unplug && listenFd >= 0)
    {
        unplug();
        tellUser ("vanished after " + std::to_string (model.reportsReceived()) +
                  " reports (--vanish-after)");
        return;
    }
    waitForNextSlot();
}

bool DeviceSocket::sendAnswer (const std::vector<std::uint8_t>& answer)
{
    // Fixed once for each answer, so signals and repeated attempts do not lengthen the 2 s.
    const auto deadline = addNanos (now(), static_cast<long> (sendTimeoutMs) * 1'000'000);
    while (hostFd >= 0)
    {
        // MSG_NOSIGNAL turns a write to a closed connection into an error; without it SIGPIPE
        // would by default end the whole program.
        if (send (hostFd, answer.data(), answer.size(), MSG_NOSIGNAL | MSG_DONTWAIT) >= 0)
            return true;
        if (errno == EINTR)
            continue;
        // EAGAIN alone means that the host is slow. Other errors count as a lost connection.
        if (errno != EAGAIN)
        {
            dropHost();
            tellUser ("host disconnected");
            return false;
        }

        const auto left = millisecondsUntil (deadline);
        if (left <= 0)
        {
            warnUser ("the host took no answer for 2 s; answers dropped");
            return false;
        }
        // The result is not needed: whether there is room, the time is up or a signal came, the
        // next round tries to send and then looks at the deadline.
        pollfd writable{hostFd, POLLOUT, 0};
        poll (&writable, 1, left);
    }
    return false;
}

void DeviceSocket::waitForNextSlot()
{
    if (paceMicroseconds <= 0 || hostFd < 0)
        return;

    // Slots lie on one absolute schedule while reports keep coming, so that neither the waits
    // nor a reader held up by a busy machine make the stream drift: a late read catches up on
    // the slots it missed (up to maxCatchUpNs). After a pause, or a longer stall, the schedule
    // starts afresh from the report just read.
    const auto pace = paceMicroseconds * 1000;
    const auto readAt = now();
    // With a pace of 2 ms and a slot due at 100 ms, a read at 115 ms is before 120 ms and moves
    // the slot to 102 ms; being past, it causes no wait, and the reads catch up. A read at 125 ms
    // is too late, so the next slot becomes 127 ms.
    if (slotKnown && isBefore (readAt, addNanos (nextSlot, std::max (pace, maxCatchUpNs))))
        nextSlot = addNanos (nextSlot, pace);
    else
        nextSlot = addNanos (readAt, pace);
    slotKnown = true;

    while (!stopRequested && plugRequest.load() < 0)
    {
        auto until = addNanos (now(), longestSleepNs);
        // True when the 50 ms step reaches the slot or passes it; the sleep is then cut to end
        // exactly there. A slot already past makes the absolute sleep return at once.
        const bool last = !isBefore (until, nextSlot);
        if (last)
            until = nextSlot;
        // A signal cut the sleep short, so the flags are checked and the step is worked out again
        // from the present time.
        if (clock_nanosleep (CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR)
            continue;
        if (last)
            break;
    }
}

} // namespace brevane::sim

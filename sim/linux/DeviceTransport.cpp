// The transport on Linux: a SEQPACKET socket D/8-<label>.sock.
#include "DeviceTransport.h"

#include <cerrno>
#include <chrono>
#include <cstring>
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

// Reads errno, so it must be called before another system call can change it.
std::string systemError (const std::string& what)
{
    return what + ": " + std::strerror (errno);
}

// Returns false when the path and its terminating zero do not fit into sun_path. On Linux that
// field has 108 bytes, so a path of 107 characters is the longest accepted.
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

// Serves at most one host at a time. A descriptor of -1 means absent: listenFd tells whether the
// device is plugged in, hostFd whether a host is connected. The object owns both of them and the
// wake descriptor, which stays open across unplugging and is closed only by the destructor.
class SocketTransport final : public DeviceTransport
{
public:
    SocketTransport (const std::string& directory, const std::string& label, int wakeDescriptor)
        : finalPath (directory + "/8-" + label + ".sock")
        // A dot name is none of the library's business: the socket listens before it gets the
        // name the library looks for, so the library never finds it unanswered.
        , temporaryPath (directory + "/.8-" + label + ".sock." + std::to_string (getpid()))
        , wakeFd (wakeDescriptor)
    {
    }

    ~SocketTransport() override
    {
        unplug();
        close (wakeFd);
    }

    std::string plugIn() override;
    void unplug() override;
    bool isPlugged() const override { return listenFd >= 0; }
    bool hasHost() const override { return hostFd >= 0; }
    Event waitForEvent (std::uint8_t* buffer) override;
    bool reportWaiting() override;
    Sent send (const std::vector<std::uint8_t>& answer) override;
    const std::string& endpointPath() const override { return finalPath; }

    // Adds one to the eventfd's counter, which makes the poll in waitForEvent return. Wakes are
    // not counted separately: after three calls the counter is 3, and a single read there takes it
    // back to zero.
    void wake() override
    {
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto written = write (wakeFd, &one, sizeof (one));
    }

private:
    Event acceptHost();
    Event readReport (std::uint8_t* buffer);
    void dropHost();

    const std::string finalPath;
    const std::string temporaryPath;
    const int wakeFd;
    int listenFd = -1;
    int hostFd = -1;
    // Identity of the socket file made by plugIn, so that unplug can tell its own file from a
    // later one of the same name.
    dev_t socketDevice = 0;
    ino_t socketInode = 0;
};

// Binds and listens under the temporary name, then links the final name to the same file. Member
// state changes only after every step has succeeded; on failure the new descriptor is closed and
// the reason returned.
std::string SocketTransport::plugIn()
{
    std::string problem;
    sockaddr_un address{};
    // The temporary name is the longer of the two, so once it fits, the final one fits as well and
    // needs no check of its own below.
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
            sockaddr_un existing{};
            makeAddress (finalPath, existing);
            const auto probe = socket (AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
            // A non-blocking connect that fails with EAGAIN has met a full queue of waiting
            // connections, so somebody is listening there too.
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
        // A file left under this name by an earlier process with the same id would make bind fail.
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
        // Runs after success as well: the final name is a second hard link to the same file, so
        // the socket stays reachable through it.
        unlink (temporaryPath.c_str());
    }

    if (!problem.empty())
    {
        if (fd >= 0)
            close (fd);
        return problem;
    }
    listenFd = fd;
    // Taken from the file by its name, because fstat on the descriptor would describe the socket
    // object and not its file.
    socketDevice = info.st_dev;
    socketInode = info.st_ino;
    return {};
}

void SocketTransport::unplug()
{
    // Makes a repeated call harmless, such as the destructor's after an explicit unplug.
    if (listenFd < 0)
        return;

    // The name goes first, so a host that looks again after losing us finds nothing.
    struct stat info
    {
    };
    if (lstat (finalPath.c_str(), &info) == 0 && info.st_dev == socketDevice &&
        info.st_ino == socketInode)
        unlink (finalPath.c_str());

    if (hostFd >= 0)
        dropHost();
    close (listenFd);
    listenFd = -1;
}

// Blocks until there is something to tell the caller. Events of kind woken from readReport and
// acceptHost mean that nothing came of it, so the loop polls again.
DeviceTransport::Event SocketTransport::waitForEvent (std::uint8_t* buffer)
{
    for (;;)
    {
        pollfd fds[3] = {};
        nfds_t count = 0;
        fds[count++] = {wakeFd, POLLIN, 0};
        // Index 3 stands for absent: count never exceeds 3, so the tests against count below fail
        // for it. With a listener but no host, listenAt is 1, count 2 and hostAt 3.
        const auto listenAt = listenFd >= 0 ? count++ : nfds_t (3);
        if (listenFd >= 0)
            fds[listenAt] = {listenFd, POLLIN, 0};
        const auto hostAt = hostFd >= 0 ? count++ : nfds_t (3);
        if (hostFd >= 0)
            fds[hostAt] = {hostFd, POLLIN, 0};

        if (poll (fds, count, -1) < 0)
        {
            if (errno == EINTR)
                continue;
            return {Event::Kind::failed, 0, systemError ("poll failed")};
        }

        if (fds[0].revents != 0)
        {
            std::uint64_t ignored = 0;
            // Resets the counter; otherwise the next poll would return at once.
            [[maybe_unused]] const auto got = read (wakeFd, &ignored, sizeof (ignored));
            return {};
        }
        // The host first: a host that has just gone must not make a new one look like a
        // second host.
        if (hostAt < count && fds[hostAt].revents != 0)
        {
            // Any bit in revents leads here, so a hang-up or an error is noticed too: the read
            // then reports hostLeft.
            auto event = readReport (buffer);
            if (event.kind != Event::Kind::woken)
                return event;
        }
        else if (listenAt < count && fds[listenAt].revents != 0)
        {
            auto event = acceptHost();
            if (event.kind != Event::Kind::woken)
                return event;
        }
    }
}

DeviceTransport::Event SocketTransport::acceptHost()
{
    const auto fd = accept4 (listenFd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0)
        return {}; // gone again before we took it: nothing happened
    if (hostFd >= 0)
    {
        // Accepted first and then closed: left in the queue, the connection would keep listenFd
        // readable and the loop would never sleep.
        close (fd);
        return {Event::Kind::hostTurnedAway, 0, {}};
    }
    hostFd = fd;
    return {Event::Kind::hostArrived, 0, {}};
}

// Takes one message per call. The returned size can exceed bufferSize, in which case the buffer
// holds only the first bufferSize bytes; callers must compare before using it as a length.
DeviceTransport::Event SocketTransport::readReport (std::uint8_t* buffer)
{
    iovec part{buffer, bufferSize};
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;

    // MSG_TRUNC: the whole length of the message even when it is longer than the buffer.
    const auto got = recvmsg (hostFd, &message, MSG_DONTWAIT | MSG_TRUNC);
    if (got < 0 && (errno == EAGAIN || errno == EINTR))
        return {};
    if (got <= 0)
    {
        dropHost();
        return {Event::Kind::hostLeft, 0, {}};
    }
    return {Event::Kind::report, static_cast<std::size_t> (got), {}};
}

bool SocketTransport::reportWaiting()
{
    pollfd waiting{hostFd, POLLIN, 0};
    // With a timeout of 0 this never waits. A hang-up counts as well, so true can also mean that
    // the next read will find the host gone.
    return hostFd >= 0 && poll (&waiting, 1, 0) > 0;
}

// Tries to send without blocking and waits for room between attempts, all under one deadline, so
// retries do not extend the limit. A timeout leaves the host connected; other errors drop it.
DeviceTransport::Sent SocketTransport::send (const std::vector<std::uint8_t>& answer)
{
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds (sendTimeoutMs);
    while (hostFd >= 0)
    {
        // A SEQPACKET message goes out whole or not at all, so no partial count needs handling.
        // MSG_NOSIGNAL turns a vanished host into an error instead of a SIGPIPE that could end the
        // process.
        if (::send (hostFd, answer.data(), answer.size(), MSG_NOSIGNAL | MSG_DONTWAIT) >= 0)
            return Sent::done;
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN)
        {
            dropHost();
            return Sent::hostLeft;
        }

        // Whole milliseconds, rounded up, so that the last wait does not spin.
        const auto left = std::chrono::ceil<std::chrono::milliseconds> (deadline - Clock::now());
        // With 0.3 ms left, left is 1 and there is one more wait; only at or past the deadline is
        // it 0 or less.
        if (left.count() <= 0)
            return Sent::timedOut;
        pollfd writable{hostFd, POLLOUT, 0};
        // The result is not needed: the next send attempt shows whether there is room, and the
        // deadline ends the loop.
        poll (&writable, 1, static_cast<int> (left.count()));
    }
    return Sent::hostLeft;
}

// Needs an open hostFd; callers check that first.
void SocketTransport::dropHost()
{
    close (hostFd);
    hostFd = -1;
}
} // namespace

std::unique_ptr<DeviceTransport>
makeDeviceTransport (const std::string& directory, const std::string& label, std::string& problem)
{
    // Non-blocking, so that reading the counter cannot stall the event loop.
    const auto wakeFd = eventfd (0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wakeFd < 0)
    {
        problem = systemError ("cannot make an event descriptor");
        return nullptr;
    }
    // From here the transport owns wakeFd and closes it when destroyed.
    return std::make_unique<SocketTransport> (directory, label, wakeFd);
}

} // namespace brevane::sim

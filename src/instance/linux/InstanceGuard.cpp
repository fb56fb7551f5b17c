/*
 * Holds a per-user lock file for as long as the guard lives and passes four-byte messages to the
 * holder over a Unix datagram socket. The steps build on each other: the constructor takes the
 * lock, openEndpoint needs the lock, and receive needs the endpoint. A sender needs no guard of
 * its own; it works out the socket's path from the same name, so both processes must arrive at the
 * same runtimeFolder.
 */
#include "instance/InstanceGuard.h"

#include "text/AppConstants.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace brevane
{
namespace
{
// lstat judges a symbolic link itself, so a link to a folder fails the test. Only write access for
// others matters: mode 0755 passes, 0775 does not.
bool isPrivateFolderOfCurrentUser (const char* path)
{
    struct stat info
    {
    };
    if (lstat (path, &info) != 0 || !S_ISDIR (info.st_mode))
        return false;
    return info.st_uid == geteuid() && (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

bool fillAddress (const juce::String& path, sockaddr_un& address)
{
    const auto utf8 = path.toRawUTF8();
    // The terminating zero must fit too, hence >=; the strcpy below relies on this check. An empty
    // path means that no runtime folder was found.
    if (path.isEmpty() || std::strlen (utf8) >= sizeof (address.sun_path))
        return false;
    address = {};
    address.sun_family = AF_UNIX;
    std::strcpy (address.sun_path, utf8);
    return true;
}
} // namespace

// A descriptor of -1 means not owned; socketPath is set only together with socketFd.
struct InstanceGuard::Native
{
    juce::String guardName;
    int lockFd = -1;
    int socketFd = -1;
    juce::String socketPath;
};

juce::String InstanceGuard::runtimeFolder()
{
    if (const char* runtime = getenv ("XDG_RUNTIME_DIR"); runtime != nullptr && *runtime != 0)
        if (isPrivateFolderOfCurrentUser (runtime))
            return runtime;

    // For user id 1000 this is /tmp/brevane-1000, which keeps the users of the shared /tmp apart.
    const auto fallback = "/tmp/brevane-" + juce::String (geteuid());
    mkdir (fallback.toRawUTF8(), 0700); // an existing folder is checked below like a new one
    return isPrivateFolderOfCurrentUser (fallback.toRawUTF8()) ? fallback : juce::String();
}

juce::String InstanceGuard::lockPath (const juce::String& name)
{
    const auto folder = runtimeFolder();
    return folder.isEmpty() ? juce::String() : folder + "/" + name + ".lock";
}

juce::String InstanceGuard::endpointPath (const juce::String& name)
{
    const auto folder = runtimeFolder();
    return folder.isEmpty() ? juce::String() : folder + "/" + name + ".sock";
}

InstanceGuard::InstanceGuard (const juce::String& name)
    : native (std::make_unique<Native>())
{
    native->guardName = name;
    const auto path = lockPath (name);
    if (path.isEmpty())
        return;

    // O_CLOEXEC keeps a started program from inheriting the descriptor, which would hold the lock
    // after this process has ended.
    const int fd = open (path.toRawUTF8(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return;
    // LOCK_NB makes a second copy fail at once instead of waiting; lockFd then stays -1 and
    // isHeld() is false.
    if (flock (fd, LOCK_EX | LOCK_NB) != 0)
    {
        close (fd);
        return;
    }
    native->lockFd = fd;
}

bool InstanceGuard::isHeld() const noexcept
{
    return native->lockFd >= 0;
}

int InstanceGuard::endpointFd() const noexcept
{
    return native->socketFd;
}

bool InstanceGuard::openEndpoint()
{
    if (!isHeld() || native->socketFd >= 0)
        return native->socketFd >= 0;

    // Holding the lock makes any socket file left by a crashed copy ours to replace.
    sockaddr_un address;
    if (!fillAddress (endpointPath (native->guardName), address))
        return false;
    // bind fails on a path that already exists, even when no process listens there any more.
    unlink (address.sun_path);

    const int sock = socket (AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (sock < 0)
        return false;
    const int on = 1;
    // Credentials are switched on before bind, so no datagram can reach the address without them.
    if (setsockopt (sock, SOL_SOCKET, SO_PASSCRED, &on, sizeof (on)) != 0 ||
        bind (sock, reinterpret_cast<sockaddr*> (&address), sizeof (address)) != 0)
    {
        close (sock);
        return false;
    }
    chmod (address.sun_path, 0600);
    native->socketFd = sock;
    native->socketPath = address.sun_path;
    return true;
}

InstanceGuard::~InstanceGuard()
{
    // The socket file goes while the lock is still held. After the lock's release a new copy could
    // have bound the same path, and this unlink would remove its endpoint.
    if (native->socketFd >= 0)
    {
        close (native->socketFd);
        unlink (native->socketPath.toRawUTF8());
    }
    if (native->lockFd >= 0)
        close (native->lockFd); // releases the lock; the file stays for the next copy
}

std::optional<std::uint32_t> InstanceGuard::receive()
{
    if (native->socketFd < 0)
        return std::nullopt;

    std::uint32_t message = 0;
    iovec data{&message, sizeof (message)};
    alignas (cmsghdr) char control[CMSG_SPACE (sizeof (ucred))];
    msghdr header{};
    header.msg_iov = &data;
    header.msg_iovlen = 1;
    header.msg_control = control;
    header.msg_controllen = sizeof (control);

    const auto received = recvmsg (native->socketFd, &header, MSG_DONTWAIT);
    // An empty queue (-1) and a datagram under four bytes both give nothing. Cut-off control data
    // might lack the credentials, so it is refused as well.
    if (received != static_cast<ssize_t> (sizeof (message)) || (header.msg_flags & MSG_CTRUNC) != 0)
        return std::nullopt;

    for (auto* c = CMSG_FIRSTHDR (&header); c != nullptr; c = CMSG_NXTHDR (&header, c))
    {
        if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_CREDENTIALS)
        {
            ucred sender;
            // Copied out because CMSG_DATA need not be aligned for a ucred.
            std::memcpy (&sender, CMSG_DATA (c), sizeof (sender));
            if (acceptsRequestFrom (sender.uid, geteuid()))
                return message;
            return std::nullopt;
        }
    }
    return std::nullopt; // no credentials: refuse
}

bool InstanceGuard::send (const juce::String& name, std::uint32_t message)
{
    sockaddr_un address;
    if (!fillAddress (endpointPath (name), address))
        return false;

    const int sock = socket (AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (sock < 0)
        return false;
    // The number travels in the machine's own byte order, as both ends share one machine. Success
    // means the datagram was queued, not that receive() has taken it.
    const auto sent = sendto (sock, &message, sizeof (message), 0,
                              reinterpret_cast<sockaddr*> (&address), sizeof (address));
    close (sock);
    return sent == static_cast<ssize_t> (sizeof (message));
}

bool InstanceGuard::bringForward (const juce::String& name)
{
    return send (name, bringForwardMessage);
}

} // namespace brevane

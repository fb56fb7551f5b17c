#pragma once

// The host's side of a virtual device's socket on Linux, as the socket contract describes it.

#include <string>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace brevane::test::host
{

/** Connects to the device socket at @p path as the HID library does; the descriptor, or -1. */
inline int connectToDevice (const std::string& path)
{
    const auto fd = ::socket (AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    path.copy (address.sun_path, sizeof (address.sun_path) - 1);
    if (fd >= 0 && ::connect (fd, reinterpret_cast<sockaddr*> (&address), sizeof (address)) != 0)
    {
        ::close (fd);
        return -1;
    }
    return fd;
}

} // namespace brevane::test::host

/*
 * Sends reports over a connected socket with a bound on the waiting, and lets another thread break
 * that wait off. write tries to send at once and polls only when the socket is full, watching a
 * cancel descriptor beside it. disconnect sets the flag, shuts the socket down and makes that
 * descriptor readable, which ends a waiting write and fails later ones.
 */
#include "linux/SocketLink.h"

#include <cerrno>
#include <chrono>

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace brevane::kelhidcom
{

std::shared_ptr<SocketLink> SocketLink::create (UniqueFd socketToUse)
{
    UniqueFd cancel (::eventfd (0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!cancel.valid())
        return nullptr;
    return std::shared_ptr<SocketLink> (
        new SocketLink (std::move (socketToUse), std::move (cancel)));
}

bool SocketLink::write (const std::uint8_t* report, int timeoutMs)
{
    using Clock = std::chrono::steady_clock;
    // Fixed once, so interruptions and retries do not extend it. A time-out of 0 still gets one
    // attempt to send.
    const auto deadline = Clock::now() + std::chrono::milliseconds (timeoutMs);

    for (;;)
    {
        if (gone.load())
            return false;

        // MSG_NOSIGNAL turns a closed peer into an error return instead of a SIGPIPE that could
        // end the process.
        const auto sent = ::send (fd.get(), report, reportSize, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (sent == static_cast<ssize_t> (reportSize))
            return true;
        if (sent >= 0)
            return false;
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK && errno != ENOBUFS)
            return false;

        // The device has not taken the reports before this one yet: wait for room, for the
        // end of the connection or for the deadline, whichever comes first.
        const auto left = std::chrono::ceil<std::chrono::milliseconds> (deadline - Clock::now());
        if (left.count() <= 0)
            return false;

        pollfd waits[2] = {{fd.get(), POLLOUT, 0}, {cancelFd.get(), POLLIN, 0}};
        const int ready = ::poll (waits, 2, static_cast<int> (left.count()));
        if (ready < 0 && errno != EINTR)
            return false;
        if (waits[1].revents != 0 || (waits[0].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0)
            return false;
    }
}

void SocketLink::disconnect()
{
    // Only the first call goes on. The descriptor is shut down but not closed here, so a write
    // running at the same time still holds a valid one.
    if (gone.exchange (true))
        return;

    ::shutdown (fd.get(), SHUT_RDWR);
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = ::write (cancelFd.get(), &one, sizeof (one));
}

} // namespace brevane::kelhidcom

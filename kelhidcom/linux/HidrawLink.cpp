#include "linux/HidrawLink.h"

#include "WriterHandOff.h"
#include "linux/UniqueFd.h"

#include <cerrno>
#include <chrono>
#include <system_error>
#include <thread>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace brevane::kelhidcom
{

struct HidrawLink::Shared
{
    Shared (UniqueFd writeFd, UniqueFd cancel)
        : fd (std::move (writeFd))
        , cancelFd (std::move (cancel))
    {
    }

    /** Writes the whole job; false on any error or once disconnected. */
    bool writeAll (const WriteJob& job) const
    {
        for (;;)
        {
            const auto sent = ::write (fd.get(), job.bytes.data(), job.bytes.size());
            if (sent == static_cast<ssize_t> (job.bytes.size()))
                return true;
            if (sent >= 0)
                return false; // hidraw takes a report whole or not at all
            if (errno == EINTR)
                continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK)
                return false;

            // hidraw itself never says "try again"; other character devices may.
            pollfd waits[2] = {{fd.get(), POLLOUT, 0}, {cancelFd.get(), POLLIN, 0}};
            if (::poll (waits, 2, -1) < 0 && errno != EINTR)
                return false;
            if (waits[1].revents != 0 || (waits[0].revents & (POLLERR | POLLHUP | POLLNVAL)) != 0)
                return false;
        }
    }

    void run()
    {
        while (const auto job = handOff.wait())
            handOff.finish (job, writeAll (*job));
    }

    const UniqueFd fd;
    const UniqueFd cancelFd;
    WriterHandOff handOff;
};

std::shared_ptr<HidrawLink> HidrawLink::create (int writeFd, Framing framing)
{
    UniqueFd fd (writeFd);
    UniqueFd cancel (::eventfd (0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!cancel.valid())
        return nullptr;
    auto shared = std::make_shared<Shared> (std::move (fd), std::move (cancel));
    try
    {
        // Detached: nobody ever waits for a write stuck in the kernel. The thread holds the
        // shared state, descriptor included, until it ends.
        std::thread ([shared] { shared->run(); }).detach();
    }
    catch (const std::system_error&)
    {
        return nullptr;
    }
    return std::shared_ptr<HidrawLink> (new HidrawLink (std::move (shared), framing));
}

HidrawLink::HidrawLink (std::shared_ptr<Shared> state, Framing framingToUse)
    : shared (std::move (state))
    , framing (framingToUse)
{
}

HidrawLink::~HidrawLink()
{
    disconnect();
}

bool HidrawLink::write (const std::uint8_t* report, int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);
    auto job = std::make_shared<WriteJob>();
    job->bytes.resize (Framing::maxWriteSize);
    job->bytes.resize (framing.frameOutput (report, job->bytes.data()));
    // A write in the kernel cannot be cancelled: one that is late is left to finish.
    return shared->handOff.submit (
        job, deadline, [] {}, [] {});
}

void HidrawLink::disconnect()
{
    if (!shared->handOff.close())
        return;
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = ::write (shared->cancelFd.get(), &one, sizeof (one));
}

} // namespace brevane::kelhidcom

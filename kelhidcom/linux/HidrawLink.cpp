#include "linux/HidrawLink.h"

#include <array>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace brevane::kelhidcom
{
namespace
{
/** One report handed to the writer, and what became of it. */
struct Job
{
    enum class Stage
    {
        waiting,
        writing,
        done
    };

    std::array<std::uint8_t, Framing::maxWriteSize> bytes{};
    std::size_t length = 0;
    Stage stage = Stage::waiting;
    bool written = false;
};
} // namespace

struct HidrawLink::Shared
{
    Shared (int writeFd, int cancel)
        : fd (writeFd)
        , cancelFd (cancel)
    {
    }

    ~Shared()
    {
        ::close (fd);
        ::close (cancelFd);
    }

    /** Writes the whole job; false on any error or once disconnected. */
    bool writeAll (const Job& job) const
    {
        for (;;)
        {
            const auto sent = ::write (fd, job.bytes.data(), job.length);
            if (sent == static_cast<ssize_t> (job.length))
                return true;
            if (sent >= 0)
                return false; // hidraw takes a report whole or not at all
            if (errno == EINTR)
                continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK)
                return false;

            // hidraw itself never says "try again"; other character devices may.
            pollfd waits[2] = {{fd, POLLOUT, 0}, {cancelFd, POLLIN, 0}};
            if (::poll (waits, 2, -1) < 0 && errno != EINTR)
                return false;
            if (waits[1].revents != 0 || (waits[0].revents & (POLLERR | POLLHUP | POLLNVAL)) != 0)
                return false;
        }
    }

    void run()
    {
        std::unique_lock<std::mutex> lock (mutex);
        for (;;)
        {
            changed.wait (lock, [this] { return gone || pending != nullptr; });
            if (gone)
                return;

            auto job = std::move (pending);
            job->stage = Job::Stage::writing;
            changed.notify_all(); // the slot is free for the next report
            lock.unlock();
            const bool written = writeAll (*job);
            lock.lock();
            job->written = written;
            job->stage = Job::Stage::done;
            changed.notify_all();
        }
    }

    const int fd;
    const int cancelFd;
    std::mutex mutex;
    std::condition_variable changed;
    bool gone = false;
    std::shared_ptr<Job> pending; // handed over, not yet taken by the writer
};

std::shared_ptr<HidrawLink> HidrawLink::create (int writeFd, Framing framing)
{
    const int cancel = ::eventfd (0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (cancel < 0)
    {
        ::close (writeFd);
        return nullptr;
    }
    auto shared = std::make_shared<Shared> (writeFd, cancel);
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
    auto job = std::make_shared<Job>();
    job->length = framing.frameOutput (report, job->bytes.data());

    auto& s = *shared;
    std::unique_lock<std::mutex> lock (s.mutex);
    // One report waits beside the one being written; further writers wait for its turn.
    if (!s.changed.wait_until (lock, deadline, [&s] { return s.gone || s.pending == nullptr; }) ||
        s.gone)
        return false;

    s.pending = job;
    s.changed.notify_all();
    s.changed.wait_until (lock, deadline,
                          [&s, &job] { return s.gone || job->stage == Job::Stage::done; });
    if (job->stage == Job::Stage::done)
        return job->written;
    if (s.pending == job)
        s.pending = nullptr; // not begun: withdrawn, so it is never written after a "failed"
    return false;
}

void HidrawLink::disconnect()
{
    {
        const std::lock_guard<std::mutex> lock (shared->mutex);
        if (shared->gone)
            return;
        shared->gone = true;
        shared->pending = nullptr;
        shared->changed.notify_all();
    }
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = ::write (shared->cancelFd, &one, sizeof (one));
}

} // namespace brevane::kelhidcom

#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace brevane::kelhidcom
{

/** One report handed to a device's writer, and what became of it. */
struct WriteJob
{
    enum class Stage
    {
        waiting,
        writing,
        done
    };

    std::vector<std::uint8_t> bytes;
    Stage stage = Stage::waiting;
    bool written = false;
    bool cancel = false; // its caller has given up while it was being written
};

/** The hand-off between the callers of DeviceLink::write and a device's one writer thread,
    which both real backends use: one report waits beside the one being written, further callers
    wait for its turn, each within its own time. A report that has not begun when its caller's
    time is up is withdrawn, so it is never written after its caller was told "failed"; one that
    has begun is the writer's to finish or cancel. */
class WriterHandOff
{
public:
    using Clock = std::chrono::steady_clock;

    /** Hands @p job over and waits for it until @p deadline. @p handedOver is called, under the
        lock, once the job is waiting (to wake a writer that waits on something else). When the
        time is up while the job is being written, it is marked cancel and @p overdue is called
        under the lock. Returns true when the job was written. */
    template <typename HandedOver, typename Overdue>
    bool submit (const std::shared_ptr<WriteJob>& job, Clock::time_point deadline,
                 HandedOver&& handedOver, Overdue&& overdue)
    {
        std::unique_lock<std::mutex> lock (mutex);
        if (!changed.wait_until (lock, deadline, [this] { return gone || pending == nullptr; }) ||
            gone)
            return false;

        pending = job;
        handedOver();
        changed.notify_all();
        changed.wait_until (lock, deadline,
                            [this, &job] { return gone || job->stage == WriteJob::Stage::done; });
        if (job->stage == WriteJob::Stage::done)
            return job->written;
        if (pending == job)
        {
            pending = nullptr; // not begun: withdrawn
            return false;
        }
        if (job->stage == WriteJob::Stage::writing)
        {
            job->cancel = true;
            overdue();
        }
        return false;
    }

    /** The writer's side: waits for a job and takes it, marked writing. Null once closed. */
    std::shared_ptr<WriteJob> wait()
    {
        std::unique_lock<std::mutex> lock (mutex);
        changed.wait (lock, [this] { return gone || pending != nullptr; });
        return gone ? nullptr : takeLocked();
    }

    /** The writer's side: takes the waiting job, marked writing, if there is one. */
    std::shared_ptr<WriteJob> take()
    {
        const std::lock_guard<std::mutex> lock (mutex);
        return pending != nullptr ? takeLocked() : nullptr;
    }

    /** The writer's side: @p job has ended, written or not. */
    void finish (const std::shared_ptr<WriteJob>& job, bool written)
    {
        const std::lock_guard<std::mutex> lock (mutex);
        job->written = written;
        job->stage = WriteJob::Stage::done;
        changed.notify_all();
    }

    /** True when the caller of @p job has given up on it. */
    bool cancelWanted (const std::shared_ptr<WriteJob>& job)
    {
        const std::lock_guard<std::mutex> lock (mutex);
        return job != nullptr && job->cancel;
    }

    /** Ends the hand-off: every caller, waiting now or later, returns false at once, and a job
        not yet begun is dropped. Returns false when it had ended already. */
    bool close()
    {
        const std::lock_guard<std::mutex> lock (mutex);
        if (gone)
            return false;
        gone = true;
        pending = nullptr;
        changed.notify_all();
        return true;
    }

private:
    std::shared_ptr<WriteJob> takeLocked()
    {
        auto job = std::move (pending);
        job->stage = WriteJob::Stage::writing;
        changed.notify_all(); // the slot is free for the next report
        return job;
    }

    std::mutex mutex;
    std::condition_variable changed;
    bool gone = false;
    std::shared_ptr<WriteJob> pending; // handed over, not yet taken by the writer
};

} // namespace brevane::kelhidcom

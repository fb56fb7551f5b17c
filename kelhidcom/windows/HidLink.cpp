#include "windows/HidLink.h"

#include "WriterHandOff.h"
#include "windows/UniqueHandle.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include <windows.h>

namespace brevane::kelhidcom
{
namespace
{
UniqueHandle newEvent (bool manualReset)
{
    return UniqueHandle (CreateEventW (nullptr, manualReset ? TRUE : FALSE, FALSE, nullptr));
}
} // namespace

struct HidLink::Shared
{
    void deliver (const std::uint8_t* data, DWORD size)
    {
        std::uint8_t report[Framing::maxInputSize];
        const auto length = framing.unframeInput (data, size, report);
        const std::lock_guard<std::mutex> lock (deliverMutex);
        if (length > 0 && delivering)
            input (report, length);
    }

    /** Reads and writes until disconnected or until a read fails (the device has gone). */
    void run()
    {
        OVERLAPPED reads{}, writes{};
        reads.hEvent = readEvent.get();
        writes.hEvent = writeEvent.get();
        std::vector<std::uint8_t> readBuffer (framing.readLength);
        bool reading = false;
        bool failed = false;
        std::shared_ptr<WriteJob> writing;
        DWORD count = 0;

        while (!failed)
        {
            if (!reading && !readBuffer.empty())
            {
                // A read that completes at once signals its event as well, so every read ends
                // in the wait below.
                if (!ReadFile (device.get(), readBuffer.data(),
                               static_cast<DWORD> (readBuffer.size()), nullptr, &reads) &&
                    GetLastError() != ERROR_IO_PENDING)
                {
                    failed = true;
                    break;
                }
                reading = true;
            }
            if (writing == nullptr)
            {
                writing = handOff.take();
                if (writing != nullptr &&
                    !WriteFile (device.get(), writing->bytes.data(),
                                static_cast<DWORD> (writing->bytes.size()), nullptr, &writes) &&
                    GetLastError() != ERROR_IO_PENDING)
                {
                    handOff.finish (writing, false);
                    writing.reset();
                    continue;
                }
            }

            HANDLE waits[4] = {stopEvent.get(), jobEvent.get()};
            DWORD waitCount = 2;
            if (reading)
                waits[waitCount++] = readEvent.get();
            if (writing != nullptr)
                waits[waitCount++] = writeEvent.get();
            const auto woken = WaitForMultipleObjects (waitCount, waits, FALSE, INFINITE);
            if (woken < WAIT_OBJECT_0 || woken >= WAIT_OBJECT_0 + waitCount)
            {
                failed = true;
                break;
            }
            const HANDLE which = waits[woken - WAIT_OBJECT_0];
            if (which == stopEvent.get())
                break;
            if (which == jobEvent.get())
            {
                if (handOff.cancelWanted (writing))
                    CancelIoEx (device.get(), &writes);
            }
            else if (which == readEvent.get())
            {
                reading = false;
                if (!GetOverlappedResult (device.get(), &reads, &count, FALSE))
                    failed = true; // unplugged, or broken for good
                else
                    deliver (readBuffer.data(), count);
            }
            else
            {
                const bool written = GetOverlappedResult (device.get(), &writes, &count, FALSE) &&
                                     count == writing->bytes.size();
                handOff.finish (writing, written);
                writing.reset();
            }
        }

        // Whatever is under way is cancelled, and its end awaited: the system writes into the
        // buffers and OVERLAPPEDs until then.
        CancelIoEx (device.get(), nullptr);
        if (reading)
            GetOverlappedResult (device.get(), &reads, &count, TRUE);
        if (writing != nullptr)
        {
            GetOverlappedResult (device.get(), &writes, &count, TRUE);
            handOff.finish (writing, false);
        }
        device.reset();

        if (failed)
        {
            broken = true;
            handOff.close();
            const std::lock_guard<std::mutex> lock (deliverMutex);
            if (delivering)
                onFailure();
        }
    }

    UniqueHandle device;
    LengthFraming framing;
    UniqueHandle stopEvent; // manual reset: set once, by disconnect
    UniqueHandle jobEvent;  // a report was handed over or given up
    UniqueHandle readEvent; // the OVERLAPPED events
    UniqueHandle writeEvent;
    Input input;
    std::function<void()> onFailure;
    std::atomic<bool> broken{false};

    WriterHandOff handOff;

    // Held while input or the failure is handed on, so that nothing is once disconnected.
    std::mutex deliverMutex;
    bool delivering = true;
};

std::shared_ptr<HidLink> HidLink::create (void* handle, const LengthFraming& framing, Input input,
                                          std::function<void()> failed)
{
    auto shared = std::make_shared<Shared>();
    shared->device.reset (handle);
    shared->framing = framing;
    shared->input = std::move (input);
    shared->onFailure = std::move (failed);
    shared->stopEvent = newEvent (true);
    shared->jobEvent = newEvent (false);
    shared->readEvent = newEvent (true);
    shared->writeEvent = newEvent (true);
    if (!shared->stopEvent.valid() || !shared->jobEvent.valid() || !shared->readEvent.valid() ||
        !shared->writeEvent.valid())
        return nullptr;
    try
    {
        // Detached: nobody waits for a write the device does not take. The thread holds the
        // shared state, handle included, until it ends.
        std::thread ([shared] { shared->run(); }).detach();
    }
    catch (const std::system_error&)
    {
        return nullptr;
    }
    return std::shared_ptr<HidLink> (new HidLink (std::move (shared)));
}

HidLink::HidLink (std::shared_ptr<Shared> state)
    : shared (std::move (state))
{
}

HidLink::~HidLink()
{
    disconnect();
}

bool HidLink::write (const std::uint8_t* report, int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);
    auto job = std::make_shared<WriteJob>();
    job->bytes.resize (shared->framing.writeLength);
    if (job->bytes.empty())
        return false;
    shared->framing.frameOutput (report, job->bytes.data());
    // A late write is cancelled by the device's thread, which alone may touch its OVERLAPPED.
    const auto wakeThread = [this] { SetEvent (shared->jobEvent.get()); };
    return shared->handOff.submit (job, deadline, wakeThread, wakeThread);
}

void HidLink::disconnect()
{
    {
        const std::lock_guard<std::mutex> lock (shared->deliverMutex);
        shared->delivering = false;
    }
    shared->handOff.close();
    SetEvent (shared->stopEvent.get());
}

bool HidLink::hasFailed() const
{
    return shared->broken;
}

} // namespace brevane::kelhidcom

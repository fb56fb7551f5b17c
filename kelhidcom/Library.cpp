/*
 * Gives each device a backend reports a number, queues its input and posts window notices, while
 * the program's calls reach the devices by that number. Backends come in through deviceArrived,
 * inputReceived and deviceRemoved; both sides meet in the devices map. Control calls, notices and
 * devices have a mutex each, and the notice and device mutexes are never held together. The order
 * is initialize, start, stop, finalize, where finalize also stops what is still running.
 */
#include "Library.h"
#include "WindowPost.h"

#include <limits>

namespace brevane::kelhidcom
{

Library& Library::instance()
{
    // Never destroyed: a program that ends without HID_Finalize must not have its devices torn
    // down under the backends' threads during static destruction.
    static auto* const library = new Library();
    return *library;
}

std::int32_t Library::initialize (KelHidModule moduleToUse)
{
    const std::lock_guard<std::mutex> lock (controlMutex);
    // A repeated call keeps the first module and backends and still returns 1.
    if (!initialized)
    {
        module = moduleToUse;
        backends = makeBackends();
        initialized = true;
    }
    return 1;
}

std::int32_t Library::setCallback (KelHidWindow newWindow, std::uint32_t newInputMessage,
                                   std::uint32_t newArrivalMessage, std::uint32_t newRemovalMessage)
{
    const std::lock_guard<std::mutex> lock (noticeMutex);
    window = newWindow;
    inputMessage = newInputMessage;
    arrivalMessage = newArrivalMessage;
    removalMessage = newRemovalMessage;
    return 1;
}

std::int32_t Library::start()
{
    const std::lock_guard<std::mutex> lock (controlMutex);
    if (!initialized)
        return 0;
    if (started)
        return 1;

    {
        const std::lock_guard<std::mutex> devicesLock (devicesMutex);
        // Numbering starts again at 0, and must do so before a backend starts, since devices may
        // arrive from then on.
        nextNumber = 0;
    }
    started = true;
    for (auto& backend : backends)
        backend->start (*this);
    return 1;
}

std::int32_t Library::stop()
{
    const std::lock_guard<std::mutex> lock (controlMutex);
    stopLocked();
    return 1;
}

void Library::stopLocked()
{
    if (!started)
        return;

    // devicesMutex is not held here, so a backend's calls into the sink can still finish while it
    // stops.
    for (auto& backend : backends)
        backend->stop();

    // The map is emptied under the lock but the links are disconnected outside it, so find is not
    // held up meanwhile. No removal notices are posted for these devices.
    std::map<std::int32_t, std::shared_ptr<Device>> gone;
    {
        const std::lock_guard<std::mutex> devicesLock (devicesMutex);
        gone.swap (devices);
    }
    for (auto& entry : gone)
        entry.second->link->disconnect();
    started = false;
}

std::int32_t Library::finalize()
{
    {
        const std::lock_guard<std::mutex> lock (controlMutex);
        stopLocked();
        backends.clear();
        module = nullptr;
        initialized = false;
    }
    // With the window null, post sends nothing until setCallback names one again.
    setCallback (nullptr, 0, 0, 0);
    return 1;
}

std::int32_t Library::enumerate (std::int32_t* numbers) const
{
    if (numbers == nullptr)
        return 0;

    const std::lock_guard<std::mutex> lock (devicesMutex);
    std::int32_t filled = 0;
    for (const auto& entry : devices)
    {
        // The map is ordered by number, so the lowest numbers are the ones given when there are
        // more devices than fit.
        if (filled == KELHIDCOM_MAX_DEVICES)
            break;
        numbers[filled++] = entry.first;
    }
    return filled;
}

std::int32_t Library::deviceType (std::int32_t number) const
{
    const auto device = find (number);
    return device != nullptr ? device->type : -1;
}

std::int32_t Library::write (std::int32_t number, const std::uint8_t* report,
                             std::int32_t length) const
{
    // Only a full report of exactly reportSize bytes is accepted; shorter ones are not padded.
    if (report == nullptr || length != static_cast<std::int32_t> (reportSize))
        return 0;

    const auto device = find (number);
    if (device == nullptr)
        return 0;
    // No lock is held during the write, which may take up to 2000 ms. The shared pointer keeps the
    // device alive if it is removed meanwhile.
    return device->link->write (report, writeTimeoutMs) ? 1 : 0;
}

std::int32_t Library::input (std::int32_t number, std::uint8_t* buffer, std::int32_t* count) const
{
    if (count == nullptr)
        return 0;

    // Read before it is zeroed, so every failure from here on leaves a count of 0.
    const auto capacity = *count;
    *count = 0;
    if (buffer == nullptr || capacity <= 0)
        return 0;

    const auto device = find (number);
    if (device == nullptr)
        return 0;

    // A report longer than the buffer is cut and its rest lost, because pop removes it whole: with
    // a capacity of 1, its first byte is all the caller gets.
    const auto placed = device->input.pop (buffer, static_cast<std::size_t> (capacity));
    *count = static_cast<std::int32_t> (placed);
    return placed > 0 ? 1 : 0;
}

std::int32_t Library::deviceArrived (std::int32_t type, std::shared_ptr<DeviceLink> link)
{
    std::int32_t number = -1;
    {
        const std::lock_guard<std::mutex> lock (devicesMutex);
        // The highest number is never given out, which keeps the increment below from overflowing;
        // -1 tells the backend that the device was refused.
        if (nextNumber == std::numeric_limits<std::int32_t>::max())
            return -1;

        number = nextNumber++;
        auto device = std::make_shared<Device>();
        device->type = type;
        device->link = std::move (link);
        devices.emplace (number, std::move (device));
    }
    // Posted once the device is in the map, so a window that reacts at once already finds the
    // number.
    post (Notice::arrival, number);
    return number;
}

void Library::inputReceived (std::int32_t number, const std::uint8_t* data, std::size_t size)
{
    const auto device = find (number);
    // A report that finds the queue full is dropped without a notice, so a flooding device
    // can never have more notices waiting than reports.
    if (device != nullptr && device->input.push (data, size))
        post (Notice::input, number);
}

void Library::deviceRemoved (std::int32_t number)
{
    {
        const std::lock_guard<std::mutex> lock (devicesMutex);
        // Nothing is erased when stopLocked has already emptied the map, and then no notice
        // follows.
        if (devices.erase (number) == 0)
            return;
    }
    post (Notice::removal, number);
}

std::shared_ptr<Library::Device> Library::find (std::int32_t number) const
{
    // The returned pointer shares ownership, so callers go on using the device after the lock is
    // released.
    const std::lock_guard<std::mutex> lock (devicesMutex);
    const auto found = devices.find (number);
    return found != devices.end() ? found->second : nullptr;
}

void Library::post (Notice notice, std::int32_t number)
{
    const std::lock_guard<std::mutex> lock (noticeMutex);
    if (window == nullptr)
        return;

    const auto message = notice == Notice::input     ? inputMessage
                         : notice == Notice::arrival ? arrivalMessage
                                                     : removalMessage;
    postNotice (window, message, static_cast<std::uintptr_t> (number));
}

} // namespace brevane::kelhidcom

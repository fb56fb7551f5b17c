#pragma once

#include "Backend.h"
#include "hidinfo/Access.h"
#include "hidinfo/DeviceTable.h"
#include "hidinfo/SleepClock.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace brevane::kelhidcom
{

/** What both real-device backends do alike while they watch the device table's devices: the
    table and its matches, when to look and try again, saying each device's state once, and
    noticing that the system has slept. Each backend keeps one and drives it from its thread. */
class DeviceWatch
{
public:
    using Clock = std::chrono::steady_clock;

    /** How often the devices are listed when the system sends no word of them coming and going. */
    static constexpr std::chrono::milliseconds rescanInterval{200};
    /** How often a device that another program holds is tried again. */
    static constexpr std::chrono::milliseconds inUseRetry{250};
    /** How often the clocks are compared while a device is open, and the jump between them
        that means the system has slept. */
    static constexpr std::chrono::milliseconds sleepCheckInterval{2000};
    static constexpr std::chrono::milliseconds sleepJump{1000};

    explicit DeviceWatch (std::shared_ptr<SleepClock> clockToUse);

    /** Loads the device table, saying each line that cannot be read on standard error. Returns
        false when the table is empty: nothing would ever be opened. */
    bool loadTable();
    void clearTable() { table = {}; }
    const DeviceTable& deviceTable() const { return table; }

    /** The table line of a device, if any names it. */
    std::optional<TableEntry> match (std::uint16_t vendor, std::uint16_t product,
                                     std::optional<int> interfaceNumber,
                                     std::optional<Usage> usage) const;

    /** Writes a device's state on standard error as one line, unless the last line said of it
        (@p said) reads the same: a state is said again only when what it says has changed. */
    static void tell (std::optional<Diagnosis>& said, const std::string& path, std::uint16_t vendor,
                      std::uint16_t product, const Diagnosis& diagnosis);

    /** Starts comparing the clocks from now. */
    void startSleepCheck();
    /** When the clocks are next to be compared. */
    Clock::time_point nextSleepCheck() const { return sleepCheckAt; }
    /** Compares the clocks: true when the system has slept since the last look. */
    bool sleptSinceLastCheck();

private:
    const std::shared_ptr<SleepClock> clock;
    DeviceTable table;
    Clock::time_point sleepCheckAt{};
    std::chrono::nanoseconds lastSlept{};
};

/** What the watch keeps of each device; a backend's record adds how it reaches the device. */
template <typename Link>
struct WatchedDevice
{
    std::optional<TableEntry> entry; // none: not ours, never opened
    std::optional<Diagnosis> said;   // the state last written to standard error
    std::optional<DeviceWatch::Clock::time_point> retryAt;
    bool forget = false; // gone: dropped at the end of the turn
    // While present:
    std::shared_ptr<Link> link;
    std::int32_t number = -1;
};

/** Disconnects a present device, telling @p sink that it has gone when @p notify. */
template <typename Device>
void disconnect (Device& device, DeviceSink* sink, bool notify)
{
    if (device.link == nullptr)
        return;
    device.link->disconnect();
    device.link.reset();
    const auto number = device.number;
    device.number = -1;
    if (notify)
        sink->deviceRemoved (number);
}

/** When the system has slept, @p remove takes every present device away and @p attempt tries it
    again: a device may have been reset meanwhile, and nothing from before the sleep may be taken
    for an answer after it. */
template <typename Device, typename Remove, typename Attempt>
void reconnectAfterSleep (DeviceWatch& watch, std::vector<Device>& devices, Remove&& remove,
                          Attempt&& attempt)
{
    if (!watch.sleptSinceLastCheck())
        return;
    for (auto& device : devices)
    {
        if (device.link == nullptr)
            continue;
        remove (device);
        attempt (device);
    }
}

/** Tries again each device whose time has come. */
template <typename Device, typename Attempt>
void retryDue (std::vector<Device>& devices, Attempt&& attempt)
{
    const auto now = DeviceWatch::Clock::now();
    for (std::size_t i = 0; i < devices.size(); ++i)
        if (devices[i].retryAt && *devices[i].retryAt <= now)
            attempt (devices[i]);
}

/** When the watch next has something to do: the next look at @p rescanAt when there is one, the
    next retry, the next sleep check while a device is present. None: only an event wakes it. */
template <typename Device>
std::optional<DeviceWatch::Clock::time_point>
nextWake (const DeviceWatch& watch, const std::vector<Device>& devices,
          std::optional<DeviceWatch::Clock::time_point> rescanAt)
{
    auto next = rescanAt;
    auto consider = [&next] (DeviceWatch::Clock::time_point t)
    { next = next ? std::min (*next, t) : t; };
    for (const auto& device : devices)
    {
        if (device.retryAt)
            consider (*device.retryAt);
        if (device.link != nullptr)
            consider (watch.nextSleepCheck());
    }
    return next;
}

/** Drops the devices that have gone. */
template <typename Device>
void dropForgotten (std::vector<Device>& devices)
{
    devices.erase (
        std::remove_if (devices.begin(), devices.end(), [] (const Device& d) { return d.forget; }),
        devices.end());
}

} // namespace brevane::kelhidcom

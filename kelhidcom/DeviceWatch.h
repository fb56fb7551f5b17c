#pragma once

#include "hidinfo/Access.h"
#include "hidinfo/DeviceTable.h"
#include "hidinfo/SleepClock.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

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

/** The earliest of @p next and @p t. */
inline void earliest (std::optional<DeviceWatch::Clock::time_point>& next,
                      DeviceWatch::Clock::time_point t)
{
    next = next ? std::min (*next, t) : t;
}

} // namespace brevane::kelhidcom

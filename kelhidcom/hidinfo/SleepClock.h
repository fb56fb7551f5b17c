#pragma once

#include <chrono>
#include <memory>

namespace brevane::kelhidcom
{

/** How long the system has been suspended since it started: CLOCK_BOOTTIME counts the time
    asleep, CLOCK_MONOTONIC does not, so their difference grows by the length of each sleep.
    Behind an interface so that tests can make the system seem to have slept. */
class SleepClock
{
public:
    virtual ~SleepClock() = default;
    virtual std::chrono::nanoseconds sleptSinceBoot() const = 0;
};

/** The system's own clocks. */
std::shared_ptr<SleepClock> makeSystemSleepClock();

} // namespace brevane::kelhidcom

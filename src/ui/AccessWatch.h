#pragma once

#include <juce_events/juce_events.h>

#include <functional>

namespace brevane
{

/** Keeps the status line's "no access" error in step with the real controllers, which the
    HID library does not announce until it can use them: while no controller is open it asks
    every second whether one of the device table is plugged in but out of reach. The error
    shows when that becomes so, and goes when it stops being so or a controller arrives; any
    other text in the status line is left alone. Message thread only. */
class AccessWatch final : private juce::Timer
{
public:
    /** @p controllerOpen says whether a controller is open; @p showError is called with true
        to show the error and with false to take it away; @p outOfReach is the check (by
        default the core's, from sysfs and the kernel's lock list). Checks once at once. */
    AccessWatch (std::function<bool()> controllerOpen, std::function<void (bool)> showError,
                 std::function<bool()> outOfReach = defaultCheck());
    ~AccessWatch() override;

    /** A controller has been opened: the error goes at once. */
    void controllerArrived();

    static constexpr int intervalMs = 1000;

    /** Whether a controller of the device table is plugged in but cannot be used. */
    static std::function<bool()> defaultCheck();

private:
    void timerCallback() override;
    void show (bool shouldShow);

    std::function<bool()> controllerOpen;
    std::function<void (bool)> showError;
    std::function<bool()> outOfReach;
    bool showing = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AccessWatch)
};

} // namespace brevane

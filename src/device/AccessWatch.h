#pragma once

#include "device/NoticeWindow.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

namespace brevane
{

/** Watches whether a controller of the device table is plugged in but not open in this
    process, as the HID library sees it: a device is ok only once the library holds it, so the
    answer stays "out of reach" until the library has opened the controller. The looking (the
    device table's files, udev, the kernel's lock list) runs once a second on a thread of its
    own, never on the message thread; each change of the answer reaches the message thread
    through a notice window. */
class AccessWatch final : private juce::Thread
{
public:
    using Check = std::function<bool()>;

    /** Starts looking at once. @p changed gets, on the message thread, the first answer, each
        one that differs from the last it got, and the one after each lookNow; @p check is the
        look (by default the device table's controllers as the library sees them), called on
        the watch's thread only. Without a message manager nothing is watched. */
    explicit AccessWatch (std::function<void (bool outOfReach)> changed,
                          Check check = defaultCheck());

    /** Waits for a look in progress to end; nothing is delivered once this has begun. */
    ~AccessWatch() override;

    /** Looks again now rather than at the end of the current second, and says that answer even
        when it has not changed. Any thread. */
    void lookNow();

    static constexpr int intervalMs = 1000;

    /** Whether a controller of the device table is plugged in and this process's HID library
        does not have it. */
    static Check defaultCheck();

private:
    void run() override;
    static std::intptr_t deliver (NoticeWindow& window, std::uint32_t message,
                                  std::uintptr_t outOfReach, std::intptr_t self);

    // In the application's range: a system window (Windows) takes no posts of some system messages.
    static constexpr std::uint32_t changedMessage = 0x400;

    const std::function<void (bool)> changed;
    const Check check;
    std::unique_ptr<NoticeWindow> window;
    std::atomic<bool> sayNext{false};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AccessWatch)
};

} // namespace brevane

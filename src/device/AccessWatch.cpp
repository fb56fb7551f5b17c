#include "device/AccessWatch.h"

#include "device/HidUtil.h"
#include "hidinfo/Access.h"

#include <optional>

namespace brevane
{

AccessWatch::AccessWatch (std::function<void (bool)> changedToUse, Check checkToUse)
    : juce::Thread ("Access Watch")
    , changed (std::move (changedToUse))
    , check (std::move (checkToUse))
    , window (NoticeWindow::create ("Access Watch", &AccessWatch::deliver))
{
    if (window != nullptr)
        startThread();
}

AccessWatch::~AccessWatch()
{
    if (window != nullptr)
        window->destroy();
    signalThreadShouldExit();
    notify();
    // A look only reads files and asks udev, and always ends: waiting is safe, killing is not.
    waitForThreadToExit (-1);
}

void AccessWatch::lookNow()
{
    sayNext = true;
    notify();
}

AccessWatch::Check AccessWatch::defaultCheck()
{
    return [] { return kelhidcom::tableDeviceOutOfReach (HidUtil::controllerDeviceType); };
}

void AccessWatch::run()
{
    std::optional<bool> said;
    while (!threadShouldExit())
    {
        const bool sayAnyway = sayNext.exchange (false);
        const bool outOfReach = check();
        if ((sayAnyway || said != outOfReach) &&
            window->post (changedMessage, outOfReach ? 1 : 0,
                          reinterpret_cast<std::intptr_t> (this)))
            said = outOfReach;
        wait (intervalMs);
    }
}

std::intptr_t AccessWatch::deliver (NoticeWindow& window, std::uint32_t message,
                                    std::uintptr_t outOfReach, std::intptr_t self)
{
    // The window goes before the watch does, and with it every message still waiting.
    if (message == changedMessage)
        reinterpret_cast<AccessWatch*> (self)->changed (outOfReach != 0);
    return NoticeWindow::defaultProcedure (window, message, outOfReach, self);
}

} // namespace brevane

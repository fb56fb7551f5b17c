#include "ui/AccessWatch.h"

#include "device/HidUtil.h"
#include "hidinfo/Access.h"

namespace brevane
{

AccessWatch::AccessWatch (std::function<bool()> controllerOpenToUse,
                          std::function<void (bool)> showErrorToUse,
                          std::function<bool()> outOfReachToUse)
    : controllerOpen (std::move (controllerOpenToUse))
    , showError (std::move (showErrorToUse))
    , outOfReach (std::move (outOfReachToUse))
{
    timerCallback();
    startTimer (intervalMs);
}

AccessWatch::~AccessWatch()
{
    stopTimer();
}

std::function<bool()> AccessWatch::defaultCheck()
{
    return [] { return kelhidcom::tableDeviceOutOfReach (HidUtil::controllerDeviceType); };
}

void AccessWatch::controllerArrived()
{
    show (false);
}

void AccessWatch::timerCallback()
{
    // With a controller open there is nothing to explain, and nothing to look at.
    show (!controllerOpen() && outOfReach());
}

void AccessWatch::show (bool shouldShow)
{
    if (shouldShow == showing)
        return;
    showing = shouldShow;
    showError (shouldShow);
}

} // namespace brevane

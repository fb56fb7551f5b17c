/*
 * Carries the effects chosen by TransferMachine over to a host's port. Each button rule is
 * resolved against the conditions the host passes in, and a conditional rule that is not met
 * leaves its button alone instead of switching it off. Effects left unset cause no call on the
 * port.
 */
#include "protocol/TransferHost.h"

namespace brevane
{

std::optional<bool> resolveButtonRule (ButtonRule rule, HostConditions conditions) noexcept
{
    switch (rule)
    {
        case ButtonRule::same:
            break;
        case ButtonRule::off:
            return false;
        case ButtonRule::on:
            return true;
        case ButtonRule::onIfPicture:
            if (conditions.pictureReady)
                return true;
            break;
        case ButtonRule::onIfConnected:
            if (conditions.connected)
                return true;
            break;
        case ButtonRule::onIfConnectedAndPicture:
            if (conditions.connected && conditions.pictureReady)
                return true;
            break;
    }
    return std::nullopt;
}

void applyTransferEffects (const TransferEffects& effects, TransferPort& port,
                           HostConditions conditions)
{
    if (effects.report)
        port.writeReport (*effects.report);

    // The machine has already set sendingData when it returns this effect; CommandThread::run
    // would otherwise return without sending anything.
    if (effects.startStream)
        port.startStream();

    if (effects.timeout == TransferEffects::Timeout::start)
        port.startTimeout (TransferMachine::operationTimeoutMs);
    else if (effects.timeout == TransferEffects::Timeout::stop)
        port.stopTimeout();

    // With a controller open but no picture ready, onIfConnectedAndPicture gives no value, so
    // setButtonEnabled is not called for that button.
    for (const auto& [button, rule] : {std::pair{MainButton::transfer, effects.transferButton},
                                       std::pair{MainButton::remove, effects.deleteButton},
                                       std::pair{MainButton::open, effects.openButton}})
        if (const auto enabled = resolveButtonRule (rule, conditions))
            port.setButtonEnabled (button, *enabled);

    if (effects.status)
        port.reportStatus (*effects.status);
}

} // namespace brevane

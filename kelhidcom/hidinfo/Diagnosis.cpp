// Where a real device stands, in the words that the library, brevane-cli and the desktop tool
// share on every system.
#include "hidinfo/Access.h"

#include <algorithm>

namespace brevane::kelhidcom
{
namespace
{
// Puts a Diagnosis into words and tells from a survey whether a device type is out of reach.
// stateName gives the short name and advice the remedy; describe joins the two, and stateLine puts
// the path and IDs in front. Nothing here opens a device or keeps state: the results rest on the
// fields that the caller filled in.
constexpr const char* installRule =
    "install the udev rule: brevane-cli udev-rule | sudo tee /etc/udev/rules.d/71-brevane.rules, "
    "then sudo udevadm control --reload && sudo udevadm trigger (or unplug and plug it in again)";

constexpr const char* addGroup =
    "the udev rule is installed but gives access to the active local session only; for other "
    "sessions add a group: brevane-cli udev-rule --group plugdev | sudo tee "
    "/etc/udev/rules.d/71-brevane.rules, join that group, then sudo udevadm control --reload && "
    "sudo udevadm trigger";
} // namespace

const char* stateName (DeviceState state) noexcept
{
    switch (state)
    {
        case DeviceState::ok:
            return "ok";
        case DeviceState::permissionDenied:
            return "permission denied";
        case DeviceState::inUse:
            return "in use";
        case DeviceState::unsupportedFraming:
            return "unsupported framing";
        case DeviceState::noHidrawNode:
            return "no hidraw node";
        case DeviceState::cannotOpen:
            return "cannot be opened";
        case DeviceState::notInTable:
            return "not in table";
    }
    // Reached only by a value outside the enumeration. describe builds a string from the result,
    // so it must not be null.
    return "?";
}

std::string Diagnosis::advice() const
{
    switch (state)
    {
        case DeviceState::permissionDenied:
            // Once the rule is there, installing it again would change nothing, so the advice
            // moves on to group access.
            return ruleInstalled ? addGroup : installRule;
        case DeviceState::inUse:
            // With pid 42 and name `foo` this begins `held by process 42 (foo)`; an empty name
            // drops the parentheses.
            if (holder)
                return "held by process " + std::to_string (holder->pid) +
                       (holder->name.empty() ? std::string() : " (" + holder->name + ")") +
                       ": quit it or wait for it to let go";
            return "another program holds it: quit it or wait for it to let go";
        case DeviceState::unsupportedFraming:
            // The cause opens the sentence, so code that sets this state must fill it in, or the
            // text starts with the semicolon.
            return cause +
                   "; set framing= or report-id= in its table line (brevane-cli list --verbose "
                   "shows its reports)";
        case DeviceState::noHidrawNode:
            return "another driver or program holds its HID interface: unplug it and plug it in "
                   "again";
        case DeviceState::cannotOpen:
            return cause + ": unplug it and plug it in again";
        case DeviceState::ok:
        case DeviceState::notInTable:
            break;
    }
    return {};
}

std::string describe (const Diagnosis& diagnosis)
{
    const auto advice = diagnosis.advice();
    // Without advice the separator goes too, so the ok state prints as plain `ok`.
    return std::string (stateName (diagnosis.state)) + (advice.empty() ? "" : " - " + advice);
}

std::string stateLine (const std::string& path, std::uint16_t vendor, std::uint16_t product,
                       const Diagnosis& diagnosis)
{
    return path + " " + deviceIdText (vendor, product) + ": " + describe (diagnosis);
}

Diagnosis diagnoseInUse (std::optional<Holder> holder)
{
    Diagnosis diagnosis;
    diagnosis.state = DeviceState::inUse;
    diagnosis.holder = std::move (holder);
    return diagnosis;
}

bool deviceOfTypeOutOfReach (const std::vector<DeviceReport>& reports, std::int32_t type)
{
    return std::any_of (reports.begin(), reports.end(),
                        [type] (const DeviceReport& r)
                        {
                            // The test for an entry must come first, as it guards the access to
                            // its type. heldHere is false unless set, so a failed state counts
                            // without being listed here.
                            return r.entry && r.entry->type == type &&
                                   r.diagnosis.state != DeviceState::notInTable &&
                                   !r.diagnosis.heldHere;
                        });
}

} // namespace brevane::kelhidcom

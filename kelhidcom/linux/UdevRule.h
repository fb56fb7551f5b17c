#pragma once

#include "hidinfo/DeviceTable.h"

#include <optional>
#include <string>

namespace brevane::kelhidcom
{

/** Where the rule goes and the command that prints it. */
static constexpr const char* udevRulePath = "/etc/udev/rules.d/71-brevane.rules";

/** True for a group name that can stand in a rule: 1 to 32 of A-Z a-z 0-9 _ - ., not
    starting with a dash. */
bool isGroupName (const std::string& group);

/** A udev rules file that gives the local desktop user (and, with @p group, that group)
    access to the hidraw nodes of every vendor and product in @p table: a comment on where it
    goes and how to apply it, then one line per distinct vendor and product. Never a line for
    every hidraw node. @p group must satisfy isGroupName. */
std::string udevRuleText (const DeviceTable& table, const std::optional<std::string>& group);

} // namespace brevane::kelhidcom

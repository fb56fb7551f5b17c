// Access to real controllers on Linux: the udev rule that add-device and udev-rule print.
#include "Commands.h"
#include "RealDeviceCommands.h"

#include "linux/UdevRule.h"

#include <iostream>

namespace brevane::cli
{

void printAccessSetup (const kelhidcom::DeviceTable& table)
{
    std::cout << kelhidcom::udevRuleText (table, std::nullopt);
}

int runUdevRule (const CommandSyntax& syntax, const Arguments& args)
{
    std::optional<std::string> group;
    if (args.has ("--group"))
        group = args.value ("--group").toStdString();
    if (group && !kelhidcom::isGroupName (*group))
        return usageProblem (syntax,
                             "'" + kelhidcom::printableText (*group) + "' is not a group name");
    std::cout << kelhidcom::udevRuleText (loadTableSaying(), group);
    return success;
}

} // namespace brevane::cli

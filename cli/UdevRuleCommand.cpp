// Access to real controllers on Linux: the udev rule that add-device and udev-rule print.
#include "Commands.h"
#include "RealDeviceCommands.h"

#include "hidinfo/UdevRule.h"

#include <iostream>

namespace brevane::cli
{

void printAccessSetup (const kelhidcom::DeviceTable& table)
{
    std::cout << kelhidcom::udevRuleText (table, std::nullopt);
}

int runUdevRule (const juce::StringArray& arguments)
{
    auto args = arguments;
    std::optional<std::string> group;
    if (!takeOption (args, "--group", group) || !args.isEmpty())
        return usageFailure();
    if (group && !kelhidcom::isGroupName (*group))
    {
        std::cerr << "brevane-cli: '" << *group << "' is not a group name\n";
        return usageFailure();
    }
    std::cout << kelhidcom::udevRuleText (loadTableSaying(), group);
    return success;
}

} // namespace brevane::cli

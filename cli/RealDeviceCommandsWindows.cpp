// The commands for real USB controllers on Windows, where the HID library serves none yet: the
// device table and the system's HID devices come with that.
#include "Commands.h"

#include <iostream>

namespace brevane::cli
{

int printRealDevices (bool, bool, bool)
{
    return 0;
}

void printUnusableDevices (std::int32_t) {}

int runAddDevice (const juce::StringArray& args)
{
    if (args.isEmpty())
        return usageFailure();
    std::cerr << "brevane-cli: this Windows build does not open USB controllers yet; nothing was "
                 "added\n";
    return operationFailed;
}

int runUdevRule (const juce::StringArray&)
{
    std::cout << "Windows needs no udev rule: every user may open the controller.\n";
    return success;
}

} // namespace brevane::cli

// Access to real controllers on Windows: the system's HID driver lets every user open them, so
// there is no rule to install.
#include "RealDeviceCommands.h"
#include "Commands.h"

#include <iostream>

namespace brevane::cli
{

void printAccessSetup (const kelhidcom::DeviceTable&) {}

int runUdevRule (const CommandSyntax&, const Arguments&)
{
    std::cout << "Windows needs no udev rule: every user may open the controller.\n";
    return success;
}

} // namespace brevane::cli

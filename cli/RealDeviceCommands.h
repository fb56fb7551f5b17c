#pragma once

#include "hidinfo/DeviceTable.h"

#include <juce_core/juce_core.h>

#include <string>

// What the commands for real controllers share between the systems (RealDeviceCommands.cpp) and
// what each system does its own way (linux/UdevRuleCommand.cpp, windows/RealDeviceCommands.cpp).
namespace brevane::cli
{

/** The device table, with each line that cannot be read said once on standard error. */
kelhidcom::DeviceTable loadTableSaying();

/** Prints, after add-device, what else the user must do so that the program may open the
    devices of @p table: the udev rule on Linux; nothing on Windows, which needs none. */
void printAccessSetup (const kelhidcom::DeviceTable& table);

} // namespace brevane::cli

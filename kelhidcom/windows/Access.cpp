// Where the real devices stand on Windows. A device's state can only be learnt by opening it:
// a table device is opened for reading and writing, sharing both as the library does, and
// closed again at once, which takes nothing from the program that uses it. Other devices are
// only described.
#include "hidinfo/Access.h"
#include "windows/Discovery.h"
#include "windows/UniqueHandle.h"

#include <algorithm>
#include <filesystem>

#include <windows.h>

namespace brevane::kelhidcom
{
namespace
{
/** The state of the table device @p device, framed as for @p entry; nothing when it has gone. */
std::optional<Diagnosis> diagnose (const HidInterface& device, const TableEntry& entry)
{
    const auto framing = decideFraming (device.lengths, entry);
    if (!framing.framing)
    {
        Diagnosis diagnosis;
        diagnosis.state = DeviceState::unsupportedFraming;
        diagnosis.cause = framing.whyNot;
        return diagnosis;
    }
    const auto wide = std::filesystem::u8path (device.path).wstring();
    const UniqueHandle handle (CreateFileW (wide.c_str(), GENERIC_READ | GENERIC_WRITE,
                                            FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                            OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr));
    if (!handle.valid())
        return diagnoseOpenFailure (GetLastError());
    return Diagnosis{};
}
/** surveyDevices, with the details only when @p details: the strings come from the device. */
std::vector<DeviceReport> survey (const DeviceTable& table, bool all, bool details)
{
    std::vector<DeviceReport> reports;
    for (const auto& path : listHidInterfacePaths())
    {
        auto device = describeHidInterface (path);
        if (!device)
            continue; // gone while it was looked at
        DeviceReport report;
        report.path = device->path;
        report.vendor = device->vendor;
        report.product = device->product;
        const auto* entry =
            table.find (device->vendor, device->product, device->interfaceNumber, device->usage);
        if (!placeInSurvey (report, entry, all,
                            [&device] (const TableEntry& e) { return diagnose (*device, e); }))
            continue;
        if (details)
        {
            addDeviceStrings (*device);
            report.details = detailsOf (*device, report.entry.value_or (TableEntry{}));
        }
        reports.push_back (std::move (report));
    }
    return reports;
}
} // namespace

std::vector<DeviceReport> surveyDevices (const DeviceTable& table, bool all)
{
    return survey (table, all, true);
}

bool tableDeviceOutOfReach (std::int32_t type)
{
    // Every program opens a device sharing it, so the system cannot say whether this process's
    // library has it: a device that is ok is one the library opens within its next look, and
    // only one it cannot open is out of reach.
    std::vector<TableProblem> problems;
    const auto table = loadDeviceTable (problems);
    if (table.empty())
        return false;
    const auto reports = survey (table, false, false);
    return std::any_of (reports.begin(), reports.end(),
                        [type] (const DeviceReport& r) {
                            return r.entry && r.entry->type == type &&
                                   r.diagnosis.state != DeviceState::ok;
                        });
}

} // namespace brevane::kelhidcom

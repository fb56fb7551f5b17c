#pragma once

#include "hidinfo/DeviceTable.h"
#include "hidinfo/ReportDescriptor.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace brevane::kelhidcom
{

/** Where a real device stands with the library. */
enum class DeviceState
{
    ok,                 // present: open, locked, framing known
    permissionDenied,   // the node cannot be opened for reading and writing
    inUse,              // another process holds the lock
    unsupportedFraming, // its report descriptor fits no framing the library knows
    noHidrawNode,       // plugged in, but without a hidraw node
    cannotOpen,         // the node fails to open for another reason
    notInTable          // no table line matches it
};

/** The state's name as printed: "ok", "permission denied", "in use" and so on. */
const char* stateName (DeviceState state) noexcept;

/** A process that holds a device. */
struct Holder
{
    std::int64_t pid = 0;
    std::string name; // from /proc/PID/comm; empty when unknown
};

/** A state with what is known about its cause. The library, `brevane-cli list` and the
    desktop tool all take it from the functions below, so that they never disagree on why. */
struct Diagnosis
{
    DeviceState state = DeviceState::ok;
    std::string cause;            // why the framing is unsupported; the error's text
    std::optional<Holder> holder; // in use: who holds the lock, when known
    bool ruleInstalled = false;   // permission denied: udev gave the node the uaccess tag
    bool heldHere = false;        // ok, and this process holds the lock: its library has it

    /** What to do about it; empty for ok and not in table. */
    std::string advice() const;
};

/** `STATE` or `STATE - WHAT TO DO`. */
std::string describe (const Diagnosis& diagnosis);

/** `PATH VVVV:PPPP: STATE[ - WHAT TO DO]`: a device's state as a line on standard error says
    it, after the program's name. */
std::string stateLine (const std::string& path, std::uint16_t vendor, std::uint16_t product,
                       const Diagnosis& diagnosis);

/** In use, by @p holder when it is known. */
Diagnosis diagnoseInUse (std::optional<Holder> holder);

/** What `list --verbose` shows of a device, as its system describes it. */
struct DeviceDetails
{
    std::string manufacturer;
    std::string productName;
    std::string serial;
    std::optional<int> interfaceNumber;
    std::optional<Usage> usage;
    std::vector<std::string> reports;     // one line per report, or for all of them
    std::string framing;                  // as the library would frame it, or "none (why)"
    std::vector<std::uint8_t> descriptor; // the report descriptor, where the system gives it
};

/** One table device, or with `all` any HID device, and its state. */
struct DeviceReport
{
    std::string path; // /dev/hidrawN, the USB device's sysfs name without a node, or the
                      // interface path on Windows
    std::uint16_t vendor = 0;
    std::uint16_t product = 0;
    std::optional<TableEntry> entry; // the table line that matches it
    std::optional<DeviceDetails> details;
    Diagnosis diagnosis;
};

/** Places a device that @p entry names (null: no table line does) in a survey: its table line and
    the state that @p diagnose finds for it, or with @p all "not in table". False when the device
    is left out: in no table line without @p all, or gone while it was looked at (@p diagnose
    found nothing). */
template <typename Diagnose>
bool placeInSurvey (DeviceReport& report, const TableEntry* entry, bool all, Diagnose&& diagnose)
{
    if (entry == nullptr)
    {
        report.diagnosis.state = DeviceState::notInTable;
        return all;
    }
    auto diagnosis = diagnose (*entry);
    if (!diagnosis)
        return false;
    report.entry = *entry;
    report.diagnosis = std::move (*diagnosis);
    return true;
}

/** Every hidraw node that a table line matches and every USB device of a table vendor and
    product without a hidraw node, each with its state; with @p all also every other hidraw
    node ("not in table"). Nodes in device order, then the USB devices. On Windows, every HID
    interface that a table line matches, and with @p all every other one, in the system's
    order; only table devices are ever opened for reading and writing (and closed again). */
std::vector<DeviceReport> surveyDevices (const DeviceTable& table, bool all);

/** True when a table device of @p type is plugged in and this process's library does not have
    it: in any state but ok, or ok but not yet taken here. As the library sees it, a device is
    ok only once it holds it. */
bool deviceOfTypeOutOfReach (const std::vector<DeviceReport>& reports, std::int32_t type);

/** deviceOfTypeOutOfReach for the devices plugged in now, found as surveyDevices finds them:
    without opening or locking anything, and without even listing them while the table is
    empty. Lines of the table that cannot be read are left to the library to report. */
bool tableDeviceOutOfReach (std::int32_t type);

} // namespace brevane::kelhidcom

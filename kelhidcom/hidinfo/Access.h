#pragma once

#include "hidinfo/DeviceTable.h"
#include "hidinfo/Discovery.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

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
    pid_t pid = 0;
    std::string name; // from /proc/PID/comm; empty when unknown
};

/** A state with what is known about its cause. */
struct Diagnosis
{
    DeviceState state = DeviceState::ok;
    std::string cause;            // why the framing is unsupported; the error's text
    std::optional<Holder> holder; // in use: who holds the lock, when known
    bool ruleInstalled = false;   // permission denied: udev gave the node the uaccess tag

    /** What to do about it; empty for ok and not in table. */
    std::string advice() const;
};

/** `STATE` or `STATE - WHAT TO DO`. */
std::string describe (const Diagnosis& diagnosis);

/** The state for an error of open() on a node; nothing when the node has gone (the device is
    being unplugged). */
std::optional<DeviceState> stateForOpenError (int error) noexcept;

/** The process that holds a flock on the file (@p device, @p inode), other than
    @p except, from /proc/locks and /proc/PID/comm; nothing when none is found. */
std::optional<Holder> lockHolder (dev_t device, ino_t inode, pid_t except);

/** One table device, or with `all` any hidraw node, and its state. */
struct DeviceReport
{
    std::string path; // /dev/hidrawN, or the USB device's sysfs name without a node
    std::uint16_t vendor = 0;
    std::uint16_t product = 0;
    std::optional<TableEntry> entry; // the table line that matches it
    std::optional<HidrawNode> node;  // none for a USB device without a node
    Diagnosis diagnosis;
};

/** The state of a table device's node, found without opening or locking it: access rights,
    the locks in /proc/locks (a lock this process holds counts as ok), the framing. */
Diagnosis diagnoseNode (const HidrawNode& node, const TableEntry& entry);

/** Every hidraw node that a table line matches and every USB device of a table vendor and
    product without a hidraw node, each with its state; with @p all also every other hidraw
    node ("not in table"). Nodes in device order, then the USB devices. */
std::vector<DeviceReport> surveyDevices (const DeviceTable& table, bool all);

/** True when a table device of @p type is plugged in and not ok. */
bool deviceOfTypeBlocked (const std::vector<DeviceReport>& reports, std::int32_t type);

/** True when a device of @p type that the device table names is plugged in but cannot be
    used, found as surveyDevices does: without opening or locking anything, and without even
    listing the devices while the table is empty. Lines of the table that cannot be read are
    left to the library to report. */
bool tableDeviceOutOfReach (std::int32_t type);

} // namespace brevane::kelhidcom

#pragma once

// What only Linux can find out about a hidraw node's state: the access rights of its node, the
// flock on it and who holds it, the USB devices that have no node. The library's backend and
// the survey behind `brevane-cli list` share them.
#include "hidinfo/Access.h"
#include "linux/Discovery.h"

#include <sys/types.h>

namespace brevane::kelhidcom
{

/** What an error of opening @p node for reading and writing (or of access()) means: permission
    denied, saying whether udev gave the node its uaccess tag, or cannot be opened with the
    error's text. Nothing when the node has gone (the device is being unplugged). */
std::optional<Diagnosis> diagnoseOpenError (int error, const HidrawNode& node);

/** Ok when the library can frame the reports of @p node for @p entry, else unsupported framing
    and why. */
Diagnosis diagnoseFraming (const HidrawNode& node, const TableEntry& entry);

/** The process that holds a flock on the file (@p device, @p inode), this one included, from
    /proc/locks and /proc/PID/comm; nothing when none is found. */
std::optional<Holder> lockHolder (dev_t device, ino_t inode);

/** The state of a table device's node, found without opening or locking it, in the order in
    which opening it would find out: its access rights, the locks in /proc/locks (a lock this
    process holds is ok, heldHere), its framing. Nothing when the node has gone. */
std::optional<Diagnosis> diagnoseNode (const HidrawNode& node, const TableEntry& entry);

/** The USB devices of a vendor and product that a table line names but without a hidraw node:
    none of @p usbDevicesWithNode (the USB devices of the hidraw nodes present). Each is in
    state "no hidraw node", named by its sysfs name. */
std::vector<DeviceReport> nodelessTableDevices (udev* context, const DeviceTable& table,
                                                const std::vector<std::string>& usbDevicesWithNode);

} // namespace brevane::kelhidcom

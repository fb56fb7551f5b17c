#pragma once

#include "hidinfo/DeviceTable.h"
#include "hidinfo/ReportDescriptor.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct udev;
struct udev_device;

namespace brevane::kelhidcom
{

/** Owning pointers for libudev objects. */
struct UdevUnref
{
    void operator() (udev* context) const noexcept;
    void operator() (udev_device* device) const noexcept;
};
using UdevContext = std::unique_ptr<udev, UdevUnref>;
using UdevDevice = std::unique_ptr<udev_device, UdevUnref>;

/** A new libudev context; null when none can be had. */
UdevContext makeUdevContext();

/** One hidraw node, as sysfs describes it (nothing here opens the node). */
struct HidrawNode
{
    std::string syspath;    // the hidraw device's
    std::string devnode;    // /dev/hidrawN
    std::string usbSyspath; // the USB device it belongs to; empty when not on USB
    std::uint16_t bus = 0;
    std::uint16_t vendor = 0;
    std::uint16_t product = 0;
    std::optional<int> interfaceNumber;
    std::string manufacturer;
    std::string productName;
    std::string serial;
    std::vector<std::uint8_t> descriptorBytes; // empty when sysfs has none
    ReportDescriptor descriptor;
    bool uaccessTag = false; // udev gave it the tag that grants the local seat access

    std::optional<Usage> usage() const { return descriptor.topUsage; }
};

/** A USB device: where a table device may be plugged in without a hidraw node. */
struct UsbDevice
{
    std::string syspath;
    std::string sysname; // such as 1-2
    std::uint16_t vendor = 0;
    std::uint16_t product = 0;
};

/** Describes a hidraw device; nothing when it has no node or no HID parent. */
std::optional<HidrawNode> describeHidrawNode (udev_device* device);

/** The sysfs paths of every hidraw device, without describing them. */
std::vector<std::string> listHidrawSyspaths (udev* context);

/** Every hidraw node, in the order of their device numbers. */
std::vector<HidrawNode> listHidrawNodes (udev* context);

/** Every USB device (not interface). */
std::vector<UsbDevice> listUsbDevices (udev* context);

/** Reads a sysfs file of binary content (at most 64 KiB). */
std::vector<std::uint8_t> readSysfsFile (const std::string& path);

} // namespace brevane::kelhidcom

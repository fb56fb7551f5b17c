/*
 * Describes hidraw nodes and USB devices from what udev and sysfs say about them, without opening
 * a device node. The list functions enumerate a subsystem into syspaths and turn each one into a
 * udev device that lives only while it is described, so results hold copies of its strings. A
 * device that disappears or cannot be described on the way is left out and raises no error.
 */
#include "linux/Discovery.h"

#include "linux/UniqueFd.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <libudev.h>
#include <unistd.h>

namespace brevane::kelhidcom
{
namespace
{
// 65536 bytes, or sixteen full buffers of readSysfsFile.
constexpr std::size_t maxSysfsFileBytes = 1 << 16;

// Building a std::string from a null pointer is undefined, and libudev returns null for a property
// or attribute it does not have.
std::string text (const char* value)
{
    return value != nullptr ? value : "";
}

/** Reads the hex number that starts @p value; nothing for none. */
std::optional<unsigned long> hexNumber (const char* value)
{
    if (value == nullptr || *value == '\0')
        return std::nullopt;
    char* end = nullptr;
    // strtoul reports overflow only through errno and does not clear it on success, so an old
    // value would look like a failure. What follows the digits is ignored: "0a" and "0a" with a
    // newline both give 10.
    errno = 0;
    const auto number = std::strtoul (value, &end, 16);
    if (errno != 0 || end == value)
        return std::nullopt;
    return number;
}

/** Bus, vendor and product from HID_ID ("0003:0000FFFE:00000008"). */
bool parseHidId (const char* id, HidrawNode& node)
{
    if (id == nullptr)
        return false;
    // The node is left untouched unless all three numbers are read. The example gives bus 3,
    // vendor 0xFFFE and product 8; the casts keep the low 16 bits of each.
    unsigned bus = 0, vendor = 0, product = 0;
    if (std::sscanf (id, "%x:%x:%x", &bus, &vendor, &product) != 3)
        return false;
    node.bus = static_cast<std::uint16_t> (bus);
    node.vendor = static_cast<std::uint16_t> (vendor);
    node.product = static_cast<std::uint16_t> (product);
    return true;
}

/** The hidraw number of a node name such as /dev/hidraw12, for sorting. */
long nodeNumber (const std::string& devnode)
{
    // In /dev/hidraw12 the last character that is no digit is the w at index 10, so the number
    // starts at 11 and is 12. A name without a number at its end gives -1 and sorts first.
    const auto digits = devnode.find_last_not_of ("0123456789");
    return digits + 1 < devnode.size() ? std::strtol (devnode.c_str() + digits + 1, nullptr, 10)
                                       : -1;
}

/** The sysfs paths of every device of @p subsystem, as udev lists them. */
std::vector<std::string> listSyspaths (udev* context, const char* subsystem)
{
    std::vector<std::string> syspaths;
    auto* enumerate = context != nullptr ? udev_enumerate_new (context) : nullptr;
    if (enumerate == nullptr)
        return syspaths;
    udev_enumerate_add_match_subsystem (enumerate, subsystem);
    udev_enumerate_scan_devices (enumerate);
    udev_list_entry* entry = nullptr;
    // The names belong to the enumeration, so they are copied before it is released.
    udev_list_entry_foreach (entry, udev_enumerate_get_list_entry (enumerate))
        syspaths.emplace_back (udev_list_entry_get_name (entry));
    udev_enumerate_unref (enumerate);
    return syspaths;
}

template <typename Describe>
void forEachDevice (udev* context, const char* subsystem, Describe describe)
{
    // A device unplugged since the listing gives a null pointer and is skipped. The pointer passed
    // to describe is good only during that call.
    for (const auto& syspath : listSyspaths (context, subsystem))
        if (UdevDevice device{udev_device_new_from_syspath (context, syspath.c_str())})
            describe (device.get());
}
} // namespace

void UdevUnref::operator() (udev* context) const noexcept
{
    udev_unref (context);
}

void UdevUnref::operator() (udev_device* device) const noexcept
{
    udev_device_unref (device);
}

UdevContext makeUdevContext()
{
    return UdevContext (udev_new());
}

std::vector<std::uint8_t> readSysfsFile (const std::string& path)
{
    // A file that cannot be opened gives the same empty result as an empty one, and a read error
    // keeps what was read before it.
    std::vector<std::uint8_t> bytes;
    const UniqueFd file (::open (path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
    const int fd = file.get();
    if (fd < 0)
        return bytes;
    std::uint8_t buffer[4096];
    for (;;)
    {
        const auto got = ::read (fd, buffer, sizeof (buffer));
        if (got < 0 && errno == EINTR)
            continue;
        // A chunk that would go past the limit is dropped whole, so a longer file comes back cut
        // short with no sign of it.
        if (got <= 0 || bytes.size() + static_cast<std::size_t> (got) > maxSysfsFileBytes)
            break;
        bytes.insert (bytes.end(), buffer, buffer + got);
    }
    return bytes;
}

std::optional<HidrawNode> describeHidrawNode (udev_device* device)
{
    const char* devnode = udev_device_get_devnode (device);
    // Parents found this way belong to the child device and must not be released here.
    auto* hid = udev_device_get_parent_with_subsystem_devtype (device, "hid", nullptr);
    if (devnode == nullptr || hid == nullptr)
        return std::nullopt;

    HidrawNode node;
    node.syspath = text (udev_device_get_syspath (device));
    node.devnode = devnode;
    if (!parseHidId (udev_device_get_property_value (hid, "HID_ID"), node))
        return std::nullopt;
    // These come from the HID parent and stand for devices on any bus. The USB strings below
    // replace them only where the attribute exists.
    node.productName = text (udev_device_get_property_value (hid, "HID_NAME"));
    node.serial = text (udev_device_get_property_value (hid, "HID_UNIQ"));

    if (auto* interface =
            udev_device_get_parent_with_subsystem_devtype (device, "usb", "usb_interface"))
    {
        // The attribute is hexadecimal: "0a" is interface 10, which a decimal read would take for
        // 0.
        if (const auto number =
                hexNumber (udev_device_get_sysattr_value (interface, "bInterfaceNumber")))
            node.interfaceNumber = static_cast<int> (*number);
    }
    if (auto* usb = udev_device_get_parent_with_subsystem_devtype (device, "usb", "usb_device"))
    {
        node.usbSyspath = text (udev_device_get_syspath (usb));
        if (const char* maker = udev_device_get_sysattr_value (usb, "manufacturer"))
            node.manufacturer = maker;
        if (const char* name = udev_device_get_sysattr_value (usb, "product"))
            node.productName = name;
        if (const char* serial = udev_device_get_sysattr_value (usb, "serial"))
            node.serial = serial;
    }

    // Read as a file because a report descriptor is binary and may hold zero bytes, at which a C
    // string from udev would seem to end.
    node.descriptorBytes =
        readSysfsFile (text (udev_device_get_syspath (hid)) + "/report_descriptor");
    node.descriptor =
        parseReportDescriptor (node.descriptorBytes.data(), node.descriptorBytes.size());
    node.uaccessTag = udev_device_has_tag (device, "uaccess") > 0;
    return node;
}

std::vector<std::string> listHidrawSyspaths (udev* context)
{
    return listSyspaths (context, "hidraw");
}

std::vector<HidrawNode> listHidrawNodes (udev* context)
{
    std::vector<HidrawNode> nodes;
    forEachDevice (context, "hidraw",
                   [&nodes] (udev_device* device)
                   {
                       if (auto node = describeHidrawNode (device))
                           nodes.push_back (std::move (*node));
                   });
    // Sorted by number and not by name, which would put hidraw10 before hidraw2.
    std::stable_sort (nodes.begin(), nodes.end(),
                      [] (const HidrawNode& a, const HidrawNode& b)
                      { return nodeNumber (a.devnode) < nodeNumber (b.devnode); });
    return nodes;
}

std::vector<UsbDevice> listUsbDevices (udev* context)
{
    std::vector<UsbDevice> devices;
    forEachDevice (
        context, "usb",
        [&devices] (udev_device* device)
        {
            const char* type = udev_device_get_devtype (device);
            const auto vendor = hexNumber (udev_device_get_sysattr_value (device, "idVendor"));
            const auto product = hexNumber (udev_device_get_sysattr_value (device, "idProduct"));
            // The usb subsystem lists interfaces as well as devices; the device type tells them
            // apart.
            if (type == nullptr || std::strcmp (type, "usb_device") != 0 || !vendor || !product)
                return;
            devices.push_back (
                {text (udev_device_get_syspath (device)), text (udev_device_get_sysname (device)),
                 static_cast<std::uint16_t> (*vendor), static_cast<std::uint16_t> (*product)});
        });
    return devices;
}

} // namespace brevane::kelhidcom

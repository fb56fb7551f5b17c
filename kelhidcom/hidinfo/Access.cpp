/*
 * Works out why a HID device can or cannot be used and puts it into words with advice.
 * surveyDevices walks the hidraw nodes, matches each against the table and passes matches to
 * diagnoseNode, which tests permission, then locks, then framing; USB devices from the table that
 * have no node are added afterwards. The diagnose functions fill a Diagnosis, and stateLine,
 * describe and advice turn it into text. An empty optional from diagnoseNode means that the device
 * went away while it was being looked at.
 */
#include "hidinfo/Access.h"

#include "hidinfo/Framing.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace brevane::kelhidcom
{
namespace
{
// Advice for when the node lacks the uaccess tag; addGroup is for when it has the tag and access
// is refused all the same.
constexpr const char* installRule =
    "install the udev rule: brevane-cli udev-rule | sudo tee /etc/udev/rules.d/71-brevane.rules, "
    "then sudo udevadm control --reload && sudo udevadm trigger (or unplug and plug it in again)";

constexpr const char* addGroup =
    "the udev rule is installed but gives access to the active local session only; for other "
    "sessions add a group: brevane-cli udev-rule --group plugdev | sudo tee "
    "/etc/udev/rules.d/71-brevane.rules, join that group, then sudo udevadm control --reload && "
    "sudo udevadm trigger";

// Gives an empty name when the process has ended or its entry cannot be read; advice then shows
// the pid alone.
std::string processName (pid_t pid)
{
    std::ifstream in ("/proc/" + std::to_string (pid) + "/comm");
    std::string name;
    std::getline (in, name);
    return name;
}
} // namespace

const char* stateName (DeviceState state) noexcept
{
    switch (state)
    {
        case DeviceState::ok:
            return "ok";
        case DeviceState::permissionDenied:
            return "permission denied";
        case DeviceState::inUse:
            return "in use";
        case DeviceState::unsupportedFraming:
            return "unsupported framing";
        case DeviceState::noHidrawNode:
            return "no hidraw node";
        case DeviceState::cannotOpen:
            return "cannot be opened";
        case DeviceState::notInTable:
            return "not in table";
    }
    // Reached only by a value outside the enumeration, as the switch has no default.
    return "?";
}

std::string Diagnosis::advice() const
{
    switch (state)
    {
        case DeviceState::permissionDenied:
            return ruleInstalled ? addGroup : installRule;
        case DeviceState::inUse:
            // Holder 4321 named "foo" gives "held by process 4321 (foo): quit it or wait for it to
            // let go".
            if (holder)
                return "held by process " + std::to_string (holder->pid) +
                       (holder->name.empty() ? std::string() : " (" + holder->name + ")") +
                       ": quit it or wait for it to let go";
            return "another program holds it: quit it or wait for it to let go";
        case DeviceState::unsupportedFraming:
            // The cause opens the sentence here and under cannotOpen, so whoever sets either state
            // must fill it in.
            return cause +
                   "; set framing= or report-id= in its table line (brevane-cli list --verbose "
                   "shows the report descriptor)";
        case DeviceState::noHidrawNode:
            return "another driver or program holds its HID interface: unplug it and plug it in "
                   "again";
        case DeviceState::cannotOpen:
            return cause + ": unplug it and plug it in again";
        case DeviceState::ok:
        case DeviceState::notInTable:
            break;
    }
    // Empty means there is nothing to do, and describe then leaves out the " - ".
    return {};
}

std::string describe (const Diagnosis& diagnosis)
{
    const auto advice = diagnosis.advice();
    return std::string (stateName (diagnosis.state)) + (advice.empty() ? "" : " - " + advice);
}

std::string stateLine (const std::string& path, std::uint16_t vendor, std::uint16_t product,
                       const Diagnosis& diagnosis)
{
    return path + " " + deviceIdText (vendor, product) + ": " + describe (diagnosis);
}

std::optional<Diagnosis> diagnoseOpenError (int error, const HidrawNode& node)
{
    Diagnosis diagnosis;
    switch (error)
    {
        case EACCES:
        case EPERM:
            diagnosis.state = DeviceState::permissionDenied;
            // The tag shows that the udev rule has taken effect on this node, which decides
            // between the two pieces of permission advice.
            diagnosis.ruleInstalled = node.uaccessTag;
            break;
        // These errors mean that the node or its device has gone, so there is no state to report.
        case ENOENT:
        case ENODEV:
        case ENXIO:
            return std::nullopt;
        default:
            diagnosis.state = DeviceState::cannotOpen;
            break;
    }
    diagnosis.cause = std::strerror (error);
    return diagnosis;
}

Diagnosis diagnoseInUse (std::optional<Holder> holder)
{
    Diagnosis diagnosis;
    diagnosis.state = DeviceState::inUse;
    diagnosis.holder = std::move (holder);
    return diagnosis;
}

Diagnosis diagnoseFraming (const HidrawNode& node, const TableEntry& entry)
{
    Diagnosis diagnosis;
    const auto framing = decideFraming (node.descriptor, entry);
    // Without a framing the reason becomes the cause; otherwise the state stays as a new Diagnosis
    // has it.
    if (!framing.framing)
    {
        diagnosis.state = DeviceState::unsupportedFraming;
        diagnosis.cause = framing.whyNot;
    }
    return diagnosis;
}

// Finds the process that holds a flock() lock on a file by searching the kernel's lock list.
// Nothing is returned when no line matches or the list cannot be read.
std::optional<Holder> lockHolder (dev_t device, ino_t inode)
{
    // Lines such as "1: FLOCK  ADVISORY  WRITE 4321 00:05:127 0 EOF"; a waiting lock has "->"
    // before its type.
    std::ifstream locks ("/proc/locks");
    std::string line;
    while (std::getline (locks, line))
    {
        std::istringstream fields (line);
        std::string number, kind, mode, access, file;
        long pid = 0;
        // For a waiting lock the second field is "->", so only locks actually held get past this,
        // and of those only the FLOCK kind.
        if (!(fields >> number >> kind) || kind == "->" || kind != "FLOCK" ||
            !(fields >> mode >> access >> pid >> file))
            continue;

        unsigned major = 0, minor = 0;
        unsigned long long fileInode = 0;
        // Major and minor are hexadecimal and the inode decimal: "00:05:127" is device 0:5, inode
        // 127, while a minor written "10" would be 16.
        if (std::sscanf (file.c_str(), "%x:%x:%llu", &major, &minor, &fileInode) != 3)
            continue;
        // A pid of 0 or less names no process that could be reported, so such a line is passed
        // over.
        if (major == ::major (device) && minor == ::minor (device) && fileInode == inode && pid > 0)
            return Holder{static_cast<pid_t> (pid), processName (static_cast<pid_t> (pid))};
    }
    return std::nullopt;
}

std::optional<Diagnosis> diagnoseNode (const HidrawNode& node, const TableEntry& entry)
{
    // access() rather than faccessat(): the test environment's stand-in for /dev only catches
    // the former; for a program that is not set-user-ID both check the same IDs.
    if (::access (node.devnode.c_str(), R_OK | W_OK) != 0)
        return diagnoseOpenError (errno, node);

    bool heldHere = false;
    struct stat info
    {
    };
    if (::stat (node.devnode.c_str(), &info) == 0)
    {
        // The lock list identifies a file by the file system it lies on and its inode, hence
        // st_dev and not st_rdev, which would be the device behind the node.
        if (auto holder = lockHolder (info.st_dev, info.st_ino))
        {
            // A lock of this very process is no obstacle, so it is only remembered and the framing
            // is still checked.
            if (holder->pid != ::getpid())
                return diagnoseInUse (std::move (holder));
            heldHere = true;
        }
    }

    auto diagnosis = diagnoseFraming (node, entry);
    // Set only for a device that is otherwise in order, so a framing problem is not hidden by our
    // own lock.
    diagnosis.heldHere = heldHere && diagnosis.state == DeviceState::ok;
    return diagnosis;
}

std::vector<DeviceReport> nodelessTableDevices (udev* context, const DeviceTable& table,
                                                const std::vector<std::string>& usbDevicesWithNode)
{
    std::vector<DeviceReport> reports;
    for (const auto& usb : listUsbDevices (context))
    {
        // A device with at least one hidraw node is left out, as surveyDevices has dealt with it
        // through that node.
        if (!table.names (usb.vendor, usb.product) ||
            std::find (usbDevicesWithNode.begin(), usbDevicesWithNode.end(), usb.syspath) !=
                usbDevicesWithNode.end())
            continue;
        DeviceReport report;
        report.path = usb.sysname;
        report.vendor = usb.vendor;
        report.product = usb.product;
        // The first entry with these IDs is taken. Its interface and usage are not compared,
        // because without a node there is nothing to compare them with.
        for (const auto& entry : table.entries())
            if (entry.vendor == usb.vendor && entry.product == usb.product && !report.entry)
                report.entry = entry;
        report.diagnosis.state = DeviceState::noHidrawNode;
        reports.push_back (std::move (report));
    }
    return reports;
}

std::vector<DeviceReport> surveyDevices (const DeviceTable& table, bool all)
{
    std::vector<DeviceReport> reports;
    std::vector<std::string> usbDevicesWithNode;
    const auto context = makeUdevContext();
    for (const auto& node : listHidrawNodes (context.get()))
    {
        // Noted before the table is consulted, so a device whose node is skipped below is not
        // reported as having none.
        usbDevicesWithNode.push_back (node.usbSyspath);
        DeviceReport report;
        report.path = node.devnode;
        report.vendor = node.vendor;
        report.product = node.product;
        if (const auto* entry =
                table.find (node.vendor, node.product, node.interfaceNumber, node.usage()))
        {
            auto diagnosis = diagnoseNode (node, *entry);
            if (!diagnosis)
                continue; // gone while it was looked at
            report.entry = *entry;
            report.diagnosis = std::move (*diagnosis);
        }
        else if (all)
            report.diagnosis.state = DeviceState::notInTable;
        else
            continue;
        report.node = node;
        reports.push_back (std::move (report));
    }

    for (auto& report : nodelessTableDevices (context.get(), table, usbDevicesWithNode))
        reports.push_back (std::move (report));
    return reports;
}

// A table device of this type counts unless this process holds it. One in state ok that has not
// been opened here therefore counts as well.
bool deviceOfTypeOutOfReach (const std::vector<DeviceReport>& reports, std::int32_t type)
{
    return std::any_of (reports.begin(), reports.end(),
                        [type] (const DeviceReport& r)
                        {
                            return r.entry && r.entry->type == type &&
                                   r.diagnosis.state != DeviceState::notInTable &&
                                   !r.diagnosis.heldHere;
                        });
}

bool tableDeviceOutOfReach (std::int32_t type)
{
    std::vector<TableProblem> problems;
    const auto table = loadDeviceTable (problems);
    // An empty table ends it before the survey, and the table's problems are not printed here.
    return !table.empty() && deviceOfTypeOutOfReach (surveyDevices (table, false), type);
}

} // namespace brevane::kelhidcom

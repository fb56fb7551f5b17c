/*
 * Works out, for the HID devices on a Linux system, whether they can be used and what stands in
 * the way. surveyDevices runs the hidraw nodes through diagnoseNode, which tests permission, then
 * locks, then framing, and lets the first obstacle decide. nodelessTableDevices then adds USB
 * devices that the table names but that have no node. tableDeviceOutOfReach loads the table and
 * reduces such a survey to a yes or no for one device type.
 */
#include "linux/NodeAccess.h"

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
DeviceDetails detailsOf (const HidrawNode& node, const TableEntry& entry)
{
    DeviceDetails details;
    details.manufacturer = node.manufacturer;
    details.productName = node.productName;
    details.serial = node.serial;
    details.interfaceNumber = node.interfaceNumber;
    details.usage = node.usage();
    for (const auto& sizes : node.descriptor.reports)
        details.reports.push_back (
            "report " + std::to_string (sizes.id) + ": input " +
            std::to_string (ReportSizes::bytes (sizes.inputBits)) + " bytes, output " +
            std::to_string (ReportSizes::bytes (sizes.outputBits)) + " bytes, feature " +
            std::to_string (ReportSizes::bytes (sizes.featureBits)) + " bytes");
    const auto framing = decideFraming (node.descriptor, entry);
    details.framing = framing.framing ? framing.framing->text() : "none (" + framing.whyNot + ")";
    details.descriptor = node.descriptorBytes;
    return details;
}

// Gives an empty name when the process has ended or its entry cannot be read; lockHolder still
// reports the pid then.
std::string processName (pid_t pid)
{
    std::ifstream in ("/proc/" + std::to_string (pid) + "/comm");
    std::string name;
    std::getline (in, name);
    return name;
}
} // namespace

// Takes an errno value. No diagnosis comes back for the errors that mean the node has gone, so a
// device unplugged between listing and checking is not reported as a fault.
std::optional<Diagnosis> diagnoseOpenError (int error, const HidrawNode& node)
{
    Diagnosis diagnosis;
    switch (error)
    {
        case EACCES:
        case EPERM:
            diagnosis.state = DeviceState::permissionDenied;
            // Lets a denial on a node that carries the uaccess tag be told from one on a node
            // without it.
            diagnosis.ruleInstalled = node.uaccessTag;
            break;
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

// Leaves the diagnosis at its default state when a framing is found; diagnoseNode relies on that
// when it compares the state with ok.
Diagnosis diagnoseFraming (const HidrawNode& node, const TableEntry& entry)
{
    Diagnosis diagnosis;
    const auto framing = decideFraming (node.descriptor, entry);
    if (!framing.framing)
    {
        diagnosis.state = DeviceState::unsupportedFraming;
        diagnosis.cause = framing.whyNot;
    }
    return diagnosis;
}

// Finds the process holding a flock on the file with this device number and inode. The first match
// wins, and there is no result when /proc/locks cannot be read.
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
        // Reads the type before the other fields, because the "->" of a waiting lock shifts them
        // by one. Lock types other than FLOCK are passed over.
        if (!(fields >> number >> kind) || kind == "->" || kind != "FLOCK" ||
            !(fields >> mode >> access >> pid >> file))
            continue;

        unsigned major = 0, minor = 0;
        unsigned long long fileInode = 0;
        // Device numbers are hexadecimal and the inode is decimal: "00:05:127" gives major 0,
        // minor 5 and inode 127.
        if (std::sscanf (file.c_str(), "%x:%x:%llu", &major, &minor, &fileInode) != 3)
            continue;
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

    // A lock held by this very process does not make the node "in use"; it is noted and the checks
    // go on.
    bool heldHere = false;
    struct stat info
    {
    };
    // When stat fails, the lock check is skipped and the framing is still judged.
    if (::stat (node.devnode.c_str(), &info) == 0)
    {
        if (auto holder = lockHolder (info.st_dev, info.st_ino))
        {
            if (holder->pid != ::getpid())
                return diagnoseInUse (std::move (holder));
            heldHere = true;
        }
    }

    auto diagnosis = diagnoseFraming (node, entry);
    // Set only beside an ok state, so an unsupported framing is reported as such even while this
    // process holds the lock.
    diagnosis.heldHere = heldHere && diagnosis.state == DeviceState::ok;
    return diagnosis;
}

// usbDevicesWithNode holds sysfs paths of USB devices, and a device counts as having a node when
// its own path is among them.
std::vector<DeviceReport> nodelessTableDevices (udev* context, const DeviceTable& table,
                                                const std::vector<std::string>& usbDevicesWithNode)
{
    std::vector<DeviceReport> reports;
    for (const auto& usb : listUsbDevices (context))
    {
        if (!table.names (usb.vendor, usb.product) ||
            std::find (usbDevicesWithNode.begin(), usbDevicesWithNode.end(), usb.syspath) !=
                usbDevicesWithNode.end())
            continue;
        DeviceReport report;
        report.path = usb.sysname;
        report.vendor = usb.vendor;
        report.product = usb.product;
        // Keeps the first entry that matches vendor and product. Interface number and usage are
        // not compared, as this listing starts from the USB device and not from a node.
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
        // Recorded before the node can be skipped below; otherwise a device left out of the survey
        // would come back as one without a node.
        usbDevicesWithNode.push_back (node.usbSyspath);
        DeviceReport report;
        report.path = node.devnode;
        report.vendor = node.vendor;
        report.product = node.product;
        const auto* entry =
            table.find (node.vendor, node.product, node.interfaceNumber, node.usage());
        // The diagnosis is passed as a callback for placeInSurvey to apply to an entry. When it
        // returns false the node is left out, and no details are gathered for it.
        if (!placeInSurvey (report, entry, all,
                            [&node] (const TableEntry& e) { return diagnoseNode (node, e); }))
            continue;
        report.details = detailsOf (node, report.entry.value_or (TableEntry{}));
        reports.push_back (std::move (report));
    }

    // Must follow the loop, which completes the list of USB devices that have a node.
    for (auto& report : nodelessTableDevices (context.get(), table, usbDevicesWithNode))
        reports.push_back (std::move (report));
    return reports;
}

bool tableDeviceOutOfReach (std::int32_t type)
{
    std::vector<TableProblem> problems;
    const auto table = loadDeviceTable (problems);
    // An empty table answers false without a survey. Problems met while loading the table are
    // collected but not passed on.
    return !table.empty() && deviceOfTypeOutOfReach (surveyDevices (table, false), type);
}

} // namespace brevane::kelhidcom

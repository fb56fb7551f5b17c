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
constexpr const char* installRule =
    "install the udev rule: brevane-cli udev-rule | sudo tee /etc/udev/rules.d/71-brevane.rules, "
    "then sudo udevadm control --reload && sudo udevadm trigger (or unplug and plug it in again)";

constexpr const char* addGroup =
    "the udev rule is installed but gives access to the active local session only; for other "
    "sessions add a group: brevane-cli udev-rule --group plugdev | sudo tee "
    "/etc/udev/rules.d/71-brevane.rules, join that group, then sudo udevadm control --reload && "
    "sudo udevadm trigger";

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
    return "?";
}

std::string Diagnosis::advice() const
{
    switch (state)
    {
        case DeviceState::permissionDenied:
            return ruleInstalled ? addGroup : installRule;
        case DeviceState::inUse:
            if (holder)
                return "held by process " + std::to_string (holder->pid) +
                       (holder->name.empty() ? std::string() : " (" + holder->name + ")") +
                       ": quit it or wait for it to let go";
            return "another program holds it: quit it or wait for it to let go";
        case DeviceState::unsupportedFraming:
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
    return {};
}

std::string describe (const Diagnosis& diagnosis)
{
    const auto advice = diagnosis.advice();
    return std::string (stateName (diagnosis.state)) + (advice.empty() ? "" : " - " + advice);
}

std::optional<DeviceState> stateForOpenError (int error) noexcept
{
    switch (error)
    {
        case EACCES:
        case EPERM:
            return DeviceState::permissionDenied;
        case ENOENT:
        case ENODEV:
        case ENXIO:
            return std::nullopt;
        default:
            return DeviceState::cannotOpen;
    }
}

std::optional<Holder> lockHolder (dev_t device, ino_t inode, pid_t except)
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
        if (!(fields >> number >> kind) || kind == "->" || kind != "FLOCK" ||
            !(fields >> mode >> access >> pid >> file))
            continue;

        unsigned major = 0, minor = 0;
        unsigned long long fileInode = 0;
        if (std::sscanf (file.c_str(), "%x:%x:%llu", &major, &minor, &fileInode) != 3)
            continue;
        if (major == ::major (device) && minor == ::minor (device) && fileInode == inode &&
            static_cast<pid_t> (pid) != except && pid > 0)
            return Holder{static_cast<pid_t> (pid), processName (static_cast<pid_t> (pid))};
    }
    return std::nullopt;
}

Diagnosis diagnoseNode (const HidrawNode& node, const TableEntry& entry)
{
    Diagnosis diagnosis;
    // access() rather than faccessat(): the test environment's stand-in for /dev only catches
    // the former; for a program that is not set-user-ID both check the same IDs.
    if (::access (node.devnode.c_str(), R_OK | W_OK) != 0)
    {
        const int error = errno;
        diagnosis.state = stateForOpenError (error).value_or (DeviceState::cannotOpen);
        diagnosis.cause = std::strerror (error);
        diagnosis.ruleInstalled = node.uaccessTag;
        return diagnosis;
    }

    struct stat info
    {
    };
    if (::stat (node.devnode.c_str(), &info) == 0)
    {
        if (auto holder = lockHolder (info.st_dev, info.st_ino, ::getpid()))
        {
            diagnosis.state = DeviceState::inUse;
            diagnosis.holder = std::move (holder);
            return diagnosis;
        }
    }

    const auto framing = decideFraming (node.descriptor, entry);
    if (!framing.framing)
    {
        diagnosis.state = DeviceState::unsupportedFraming;
        diagnosis.cause = framing.whyNot;
    }
    return diagnosis;
}

std::vector<DeviceReport> surveyDevices (const DeviceTable& table, bool all)
{
    std::vector<DeviceReport> reports;
    const auto context = makeUdevContext();
    const auto nodes = listHidrawNodes (context.get());
    for (const auto& node : nodes)
    {
        DeviceReport report;
        report.path = node.devnode;
        report.vendor = node.vendor;
        report.product = node.product;
        if (const auto* entry =
                table.find (node.vendor, node.product, node.interfaceNumber, node.usage()))
        {
            report.entry = *entry;
            report.diagnosis = diagnoseNode (node, *entry);
        }
        else if (all)
            report.diagnosis.state = DeviceState::notInTable;
        else
            continue;
        report.node = node;
        reports.push_back (std::move (report));
    }

    for (const auto& usb : listUsbDevices (context.get()))
    {
        if (!table.names (usb.vendor, usb.product) ||
            std::any_of (nodes.begin(), nodes.end(),
                         [&usb] (const HidrawNode& n) { return n.usbSyspath == usb.syspath; }))
            continue;
        DeviceReport report;
        report.path = usb.sysname;
        report.vendor = usb.vendor;
        report.product = usb.product;
        for (const auto& entry : table.entries())
            if (entry.vendor == usb.vendor && entry.product == usb.product && !report.entry)
                report.entry = entry;
        report.diagnosis.state = DeviceState::noHidrawNode;
        reports.push_back (std::move (report));
    }
    return reports;
}

bool deviceOfTypeBlocked (const std::vector<DeviceReport>& reports, std::int32_t type)
{
    return std::any_of (reports.begin(), reports.end(),
                        [type] (const DeviceReport& r)
                        {
                            return r.entry && r.entry->type == type &&
                                   r.diagnosis.state != DeviceState::ok &&
                                   r.diagnosis.state != DeviceState::notInTable;
                        });
}

bool tableDeviceOutOfReach (std::int32_t type)
{
    std::vector<TableProblem> problems;
    const auto table = loadDeviceTable (problems);
    return !table.empty() && deviceOfTypeBlocked (surveyDevices (table, false), type);
}

} // namespace brevane::kelhidcom

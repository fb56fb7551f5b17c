// The commands for real USB controllers on every system: their lines in `list`, `add-device`.
#include "RealDeviceCommands.h"

#include "Commands.h"
#include "hidinfo/Access.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

namespace brevane::cli
{
namespace
{
namespace hid = kelhidcom;

/** A text from a device, safe to print: anything but printable ASCII becomes '?', so that a
    device cannot send escape sequences to the terminal. */
std::string printable (const std::string& text)
{
    std::string safe = text;
    for (auto& c : safe)
        if (c < 0x20 || c > 0x7E)
            c = '?';
    return safe;
}

std::string hexBytes (const std::vector<std::uint8_t>& bytes, std::size_t from, std::size_t count)
{
    std::string text;
    char digits[4];
    for (std::size_t i = from; i < from + count && i < bytes.size(); ++i)
    {
        std::snprintf (digits, sizeof (digits), i == from ? "%02x" : " %02x", bytes[i]);
        text += digits;
    }
    return text;
}

/** The details `list --verbose` adds under a device's line. */
void printDetails (const hid::DeviceReport& report)
{
    if (report.entry)
        std::cout << "  table line: " << report.entry->origin << " (type " << report.entry->type
                  << ")\n";
    if (!report.details)
        return;

    const auto& details = *report.details;
    std::cout << "  maker \"" << printable (details.manufacturer) << "\", product \""
              << printable (details.productName) << "\", serial \"" << printable (details.serial)
              << "\"\n";
    std::cout << "  interface "
              << (details.interfaceNumber ? std::to_string (*details.interfaceNumber)
                                          : std::string ("-"))
              << ", usage " << (details.usage ? hid::usageText (*details.usage) : std::string ("-"))
              << "\n";
    for (const auto& line : details.reports)
        std::cout << "  " << line << "\n";
    std::cout << "  framing: " << details.framing << "\n";

    static constexpr std::size_t perLine = 16;
    const auto& bytes = details.descriptor;
    if (bytes.empty())
        return; // the system does not give it
    std::cout << "  report descriptor (" << bytes.size() << " bytes):\n";
    for (std::size_t at = 0; at < bytes.size(); at += perLine)
        std::cout << "    " << hexBytes (bytes, at, perLine) << "\n";
}
} // namespace

kelhidcom::DeviceTable loadTableSaying()
{
    std::vector<hid::TableProblem> problems;
    auto table = hid::loadDeviceTable (problems);
    for (const auto& problem : problems)
        std::cerr << "kelhidcom: " << problem.text() << '\n';
    return table;
}

bool takeOption (juce::StringArray& args, const char* name, std::optional<std::string>& value)
{
    const int at = args.indexOf (name);
    if (at < 0)
        return true;
    if (at + 1 >= args.size() || args[at + 1].startsWith ("-"))
        return false;
    value = args[at + 1].toStdString();
    args.removeRange (at, 2);
    return args.indexOf (name) < 0;
}

int printRealDevices (bool all, bool verbose, bool adviceSaid)
{
    // The library has read the table and said what is wrong with it already.
    std::vector<hid::TableProblem> problems;
    const auto table = hid::loadDeviceTable (problems);
    const auto reports = hid::surveyDevices (table, all);
    for (const auto& report : reports)
    {
        std::cout << report.path << ' ' << hid::deviceIdText (report.vendor, report.product) << ' '
                  << (adviceSaid ? hid::stateName (report.diagnosis.state)
                                 : hid::describe (report.diagnosis))
                  << '\n';
        if (verbose)
            printDetails (report);
    }
    return static_cast<int> (reports.size());
}

void printUnusableDevices (std::int32_t type)
{
    std::vector<hid::TableProblem> problems;
    for (const auto& report : hid::surveyDevices (hid::loadDeviceTable (problems), false))
        if (report.entry && report.entry->type == type &&
            report.diagnosis.state != hid::DeviceState::ok)
            std::cerr << "brevane-cli: "
                      << hid::stateLine (report.path, report.vendor, report.product,
                                         report.diagnosis)
                      << '\n';
}

int runAddDevice (const juce::StringArray& arguments)
{
    auto args = arguments;
    std::optional<std::string> type, interface, usage;
    if (!takeOption (args, "--type", type) || !takeOption (args, "--interface", interface) ||
        !takeOption (args, "--usage", usage) || args.size() != 1)
        return usageFailure();

    // The same reading as every table line, so that what is written is what will be read.
    auto line = args[0].toStdString() + " type=" + type.value_or ("8");
    if (interface)
        line += " interface=" + *interface;
    if (usage)
        line += " usage=" + *usage;
    const auto parsed = hid::parseTableLine (line);
    if (!parsed.entry)
    {
        std::cerr << "brevane-cli: " << (parsed.problem.empty() ? "nothing to add" : parsed.problem)
                  << '\n';
        return usageFailure();
    }

    const auto file = hid::userTablePath();
    std::string existing;
    {
        std::ifstream in (std::filesystem::u8path (file));
        std::stringstream text;
        text << in.rdbuf();
        existing = text.str();
    }
    hid::DeviceTable users;
    std::vector<hid::TableProblem> ignored;
    users.addText (existing, file, ignored);
    const bool known =
        std::any_of (users.entries().begin(), users.entries().end(),
                     [&] (const hid::TableEntry& e) { return e.sameDevice (*parsed.entry); });
    if (!known)
    {
        std::error_code error;
        std::filesystem::create_directories (std::filesystem::u8path (file).parent_path(), error);
        std::ofstream out (std::filesystem::u8path (file), std::ios::app);
        out << (existing.empty() || existing.back() == '\n' ? "" : "\n")
            << hid::tableLineFor (*parsed.entry) << '\n';
        out.close();
        if (!out)
        {
            std::cerr << "brevane-cli: cannot write " << file << ": " << std::strerror (errno)
                      << '\n';
            return operationFailed;
        }
    }
    std::cout << (known ? "unchanged: " : "added: ") << file << '\n';
    printAccessSetup (loadTableSaying());
    return success;
}

} // namespace brevane::cli

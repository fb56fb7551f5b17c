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

// Two hex digits for each byte, with a blank between bytes and none in front. The range stops at
// the end of the vector, so a caller may ask for a full row past it: from 16 for 16 in a vector of
// 20 gives the last 4 bytes.
std::string hexBytes (const std::vector<std::uint8_t>& bytes, std::size_t from, std::size_t count)
{
    std::string text;
    // A blank, two digits and the closing null fill this exactly.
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
        std::cout << "  table line: " << hid::printableText (report.entry->origin) << " (type "
                  << report.entry->type << ")\n";
    // The table line above needs only the entry, so a device can have that line and nothing more.
    if (!report.details)
        return;

    const auto& details = *report.details;
    std::cout << "  maker \"" << hid::printableText (details.manufacturer) << "\", product \""
              << hid::printableText (details.productName) << "\", serial \""
              << hid::printableText (details.serial) << "\"\n";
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
    // A descriptor of 40 bytes gives rows starting at 0, 16 and 32, the last one with 8 bytes.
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

// Returns the number of devices printed, not an exit status. With adviceSaid set, each line ends
// in the bare name of the state instead of the text from describe.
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

// Looks at the table's devices of this type that are not ok and says on standard error what stands
// in the way. The lines are gathered first, because the sentence above them depends on all of
// them.
void printWhyNoController (std::int32_t type)
{
    // Filled by the load and then dropped: this message is about devices, not about table lines.
    std::vector<hid::TableProblem> problems;
    std::string lines;
    bool inUse = false;
    for (const auto& report : hid::surveyDevices (hid::loadDeviceTable (problems), false))
        if (report.entry && report.entry->type == type &&
            report.diagnosis.state != hid::DeviceState::ok)
        {
            inUse = inUse || report.diagnosis.state == hid::DeviceState::inUse;
            lines += "brevane-cli: " +
                     hid::stateLine (report.path, report.vendor, report.product, report.diagnosis) +
                     "\n";
        }
    // A device in use decides the heading, even among others with different states. Without one,
    // the general message appears only when no line was gathered; otherwise the device lines stand
    // alone as the reason.
    if (inUse)
        std::cerr << "brevane-cli: " << whyFailed::inUse << '\n';
    else if (lines.empty())
        std::cerr << "brevane-cli: " << whyFailed::noController << '\n';
    std::cerr << lines << std::flush;
}

// Checks everything before touching the disk: the ID, the option values, then the assembled line
// as a whole. Only then is the user's table read, and it is appended to if it does not hold the
// device yet. Existing lines are never rewritten.
int runAddDevice (const CommandSyntax& syntax, const Arguments& args)
{
    const auto id = args.operands[0].toStdString();
    if (!hid::parseIdPair (id))
        return usageProblem (syntax,
                             "'" + hid::printableText (id) + "' is not a device ID VVVV:PPPP");

    // The same reading as every table line, so that what is written is what will be read; a
    // value with a blank in it would read as another field.
    auto line = id + " type=" + (args.has ("--type") ? args.value ("--type") : "8").toStdString();
    // For example, a type given as "8 usage=1" would otherwise slip a usage field into the line.
    for (const auto* option : {"--type", "--interface", "--usage"})
        if (args.value (option).containsAnyOf (" \t#\""))
            return usageProblem (syntax, std::string (option) + " takes no blanks, '#' or quotes");
    // With type 8 and interface 1, the ID 1234:5678 becomes "1234:5678 type=8 interface=1".
    if (args.has ("--interface"))
        line += " interface=" + args.value ("--interface").toStdString();
    if (args.has ("--usage"))
        line += " usage=" + args.value ("--usage").toStdString();
    const auto parsed = hid::parseTableLine (line);
    if (!parsed.entry)
        return usageProblem (syntax, hid::printableText (parsed.problem.empty() ? "nothing to add"
                                                                                : parsed.problem));

    const auto file = hid::userTablePath();
    // A file that does not exist yet leaves this empty, which is no error. The inner scope closes
    // the file before it is opened again for appending.
    std::string existing;
    {
        std::ifstream in (std::filesystem::u8path (file));
        std::stringstream text;
        text << in.rdbuf();
        existing = text.str();
    }
    hid::DeviceTable users;
    // Unreadable lines already in the file do not stop the addition.
    std::vector<hid::TableProblem> ignored;
    users.addText (existing, file, ignored);
    // Only the user's own file is searched, and sameDevice decides what counts as a duplicate, not
    // the text of the line.
    const bool known =
        std::any_of (users.entries().begin(), users.entries().end(),
                     [&] (const hid::TableEntry& e) { return e.sameDevice (*parsed.entry); });
    if (!known)
    {
        std::error_code error;
        // The error is not looked at here: without the folder the file cannot be opened, and the
        // stream check below reports that.
        std::filesystem::create_directories (std::filesystem::u8path (file).parent_path(), error);
        std::ofstream out (std::filesystem::u8path (file), std::ios::app);
        // If the last line has no line end, one is written first, or the new entry would run into
        // it. What is written comes from the parsed entry, not from the text as typed.
        out << (existing.empty() || existing.back() == '\n' ? "" : "\n")
            << hid::tableLineFor (*parsed.entry) << '\n';
        // Closed before the check, because buffered text may reach the system only now and a full
        // disk would show only then.
        out.close();
        if (!out)
        {
            std::cerr << "brevane-cli: cannot write " << hid::printableText (file) << ": "
                      << std::strerror (errno) << '\n';
            return outputFailed;
        }
    }
    std::cout << (known ? "unchanged: " : "added: ") << file << '\n';
    // Also done when nothing was added, so repeating the command prints the setup again. The table
    // is loaded afresh, after the write.
    printAccessSetup (loadTableSaying());
    return success;
}

} // namespace brevane::cli

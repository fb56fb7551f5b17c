/*
 * Turns the command line into one call of a command function, whose result becomes the exit
 * status. General help and the version are answered directly; any other first argument is looked
 * up in a static table that pairs each command's syntax with its function. The remaining arguments
 * are parsed against that syntax, and the function runs only if there was no problem and no
 * request for help. A command not listed on this system skips the parsing. The usage text and the
 * help come from the same table, so they follow its entries.
 */
#include "Commands.h"

#include "hidinfo/DeviceTable.h"
#include "text/AppConstants.h"

#include <juce_events/juce_events.h>

#include <iostream>

namespace brevane::cli
{
namespace
{
using Run = int (*) (const CommandSyntax&, const Arguments&);

/** What of the framework a command needs started. */
enum class Framework
{
    messages, // the message manager: threads, timers, the device link
    // Nothing: the picture commands work on the calling thread alone, and under Wine the
    // message manager's start takes longer than a whole conversion.
    none,
};

// Filled by position in the table below, so the order of the fields matters. An entry that stops
// after its function gets the message manager and is listed.
struct Entry
{
    CommandSyntax syntax;
    Run run;
    Framework framework = Framework::messages;
    bool listed = true; // in the whole usage and answering help COMMAND
};

/** What the help of a command with the framing options says of them. */
constexpr const char* framingHelp =
    "FRAMING: what part of the picture the controller shows, and which way up; without it the\n"
    "whole picture, fitted, as the camera recorded it\n";

/** The options every picture command takes; the place for any option they all gain. */
std::vector<OptionSyntax> pictureOptions()
{
    return {{"-o", "OUT", "where to write it; - for standard output (not a terminal)", true}};
}

/** @p first, then @p second. */
std::vector<OptionSyntax> joined (std::vector<OptionSyntax> first,
                                  const std::vector<OptionSyntax>& second)
{
    first.insert (first.end(), second.begin(), second.end());
    return first;
}

const std::vector<OptionSyntax> deviceOptions{
    {"--device", "N", "use the device numbered N (as list prints it), not the first controller"},
    {"--trace", "", "every report written and every answer read, in hex, on standard error"},
};

// Built on the first call, which comes from main, when deviceOptions above already exists. The
// table stays in place until the program ends, so find can hand out pointers into it.
const std::vector<Entry>& commands()
{
    static const std::vector<Entry> table{
        {{"convert",
          {"FILE"},
          joined (pictureOptions(), framingOptions()),
          "FILE -o OUT.jpg [FRAMING]",
          "write the device picture of FILE",
          std::string ("exactly the bytes that a transfer would send\n") + framingHelp},
         runConvert,
         Framework::none},
        {{"preview",
          {"FILE"},
          joined (pictureOptions(), framingOptions()),
          "FILE -o OUT.png [FRAMING]",
          "write the preview picture of FILE",
          std::string ("as PNG, as the desktop tool shows it\n") + framingHelp},
         runPreview,
         Framework::none},
        {{"decode",
          {"FILE"},
          pictureOptions(),
          "FILE -o OUT.png",
          "write the decoded picture and print its size and turn",
          "as PNG, before it is fitted and turned; prints WIDTHxHEIGHT rotation=R "
          "mirrored=0|1\n(on standard error when the picture goes to standard output)\n"},
         runDecode,
         Framework::none},
        {{"list",
          {},
          {{"--all", "", "also every other HID device, which the table does not name"},
           {"--verbose", "", "add names, interface, usage, reports and report descriptor"}},
          "[--all] [--verbose]",
          "list the devices of the HID library and of the device table",
          "then the USB controllers of the device table and their state\n"},
         runList},
        {{"send",
          {"FILE"},
          joined (framingOptions(), deviceOptions),
          "FILE [FRAMING] [--device N] [--trace]",
          "transfer FILE to the controller",
          std::string ("as the Transfer button does\n") + framingHelp},
         runSend},
        {{"delete",
          {},
          deviceOptions,
          "[--device N] [--trace]",
          "delete the picture stored on the controller",
          "as OK in the confirmation does\n"},
         runDelete},
        {{"quit", {}, {}, "", "ask a running desktop tool to quit", ""}, runQuit},
        {{"add-device",
          {"VVVV:PPPP"},
          {{"--type", "T", "the device type code (8, the controller, unless given)"},
           {"--interface", "N", "only the USB interface numbered N (decimal)"},
           {"--usage", "PAGE:USAGE", "only the HID collection of this usage (hex)"}},
          "VVVV:PPPP [--type T] [--interface N] [--usage PAGE:USAGE]",
          "add a USB controller to your device table",
          std::string ("VVVV:PPPP: its USB vendor and product IDs in hex\n") +
              systemHelp.afterAddDevice},
         runAddDevice},
        {{"udev-rule",
          {},
          {{"--group", "GROUP", "also give the devices to GROUP (mode 0660)"}},
          "[--group GROUP]",
          "print the udev rule that gives access to the table's devices",
          "into /etc/udev/rules.d/71-brevane.rules\n"},
         runUdevRule,
         Framework::messages,
         systemHelp.listsUdevRule},
    };
    return table;
}

// Matches the whole name, case included. Entries that are not listed are found too, so callers
// must look at that flag themselves.
const Entry* find (const juce::String& name)
{
    for (const auto& entry : commands())
        if (name == juce::String (entry.syntax.name))
            return &entry;
    return nullptr;
}

/** One line of the whole usage: what is typed, then what it does from column 31. */
std::string usageEntry (const std::string& typed, const std::string& summary)
{
    static constexpr std::size_t column = 31;
    // "help COMMAND" makes 14 characters with its indent and gets 17 blanks, so the summary
    // follows 31 characters. At least two blanks separate the two parts: from 30 characters on, as
    // with convert, the summary moves to a line of its own at the same column.
    auto line = "  " + typed;
    line += line.size() + 1 < column ? std::string (column - line.size(), ' ')
                                     : "\n" + std::string (column, ' ');
    return line + summary + "\n";
}

std::string wholeUsage()
{
    std::string text = "usage: brevane-cli COMMAND [ARGS]\n";
    for (const auto& entry : commands())
        if (entry.listed)
            text +=
                usageEntry (entry.syntax.name + " " + entry.syntax.synopsis, entry.syntax.summary);
    // These three are handled in main and have no table entry, so their lines are added by hand.
    text += usageEntry ("help COMMAND", "show what COMMAND does and its options");
    text += usageEntry ("--help", "show this text");
    text += usageEntry ("--version", "show the version");
    // The numbers are plain text here and must be kept in step with the status constants that the
    // commands return.
    text += "exit status: 0 success, 1 device operation failed, 2 usage error, 3 file refused,\n"
            "4 output not written\n"
            "brevane-cli COMMAND --help shows what COMMAND takes\n";
    return text + systemHelp.manualPage;
}

// The usage goes to standard error here, unlike the help a user asks for, which goes to standard
// output.
int wholeUsageProblem (const std::string& problem)
{
    std::cerr << "brevane-cli: " << problem << '\n' << wholeUsage();
    return usageError;
}

int run (const Entry& entry, const juce::StringArray& args)
{
    // A command this system has no use for says so, whatever it is given.
    if (!entry.listed)
        return entry.run (entry.syntax, {});

    const auto parsed = parseArguments (entry.syntax, args);
    // Checked before the problem, so that a request for help is answered even if the parser also
    // found something wrong.
    if (parsed.helpAsked)
    {
        std::cout << commandHelp (entry.syntax);
        return success;
    }
    if (!parsed.problem.empty())
        return usageProblem (entry.syntax, parsed.problem);

    if (entry.framework == Framework::messages)
    {
        // Spans the whole call: the message manager is shut down only after the command has
        // returned and its own objects are gone.
        juce::ScopedJuceInitialiser_GUI framework;
        return entry.run (entry.syntax, parsed.arguments);
    }
    // Kept in a variable because the cleanup has to come between the command's end and the return.
    const auto status = entry.run (entry.syntax, parsed.arguments);
    // What the framework made on the way (its caches) ends with the command, as it would
    // with the message manager.
    juce::DeletedAtShutdown::deleteAll();
    return status;
}
} // namespace
} // namespace brevane::cli

int main (int argc, char** argv)
{
    using namespace brevane::cli;

    auto args = commandLineArguments (argc, argv);
    // From here on there is at least one argument.
    if (args.isEmpty())
        return wholeUsageProblem ("no command given");

    const auto first = args[0];
    // Only when it stands alone: "--help list" falls through to the lookup below and ends as an
    // unknown option.
    if (args.size() == 1 && (first == "--help" || first == "-h"))
    {
        std::cout << wholeUsage();
        return success;
    }
    if (args.size() == 1 && first == "--version")
    {
        std::cout << brevane::AppConstants::versionNumber << '\n';
        return success;
    }
    if (first == "help")
    {
        // Exactly one name is looked up. More than one leaves this null, and the message quotes
        // them all: "help send now" reports no command 'send now'. A command that is not listed
        // gets the same answer as an unknown one.
        const auto* entry = args.size() == 2 ? find (args[1]) : nullptr;
        if (args.size() == 1)
            std::cout << wholeUsage();
        else if (entry == nullptr || !entry->listed)
            return wholeUsageProblem (
                "help: no command '" +
                brevane::kelhidcom::printableText (args.joinIntoString (" ", 1).toStdString()) +
                "'");
        else
            std::cout << commandHelp (entry->syntax);
        return success;
    }

    // A command that is not listed here is still found, and run lets it answer for itself.
    const auto* entry = find (first);
    if (entry == nullptr)
        return wholeUsageProblem (
            (first.startsWith ("-") ? "unknown option '" : "unknown command '") +
            brevane::kelhidcom::printableText (first.toStdString()) + "'");
    // The parser gets only what follows the name: "send a.jpg --trace" leaves "a.jpg --trace".
    args.remove (0);
    return run (*entry, args);
}

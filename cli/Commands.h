#pragma once

#include "CommandLine.h"

#include <juce_core/juce_core.h>

namespace brevane
{
class Command;
struct Framing;
} // namespace brevane

namespace brevane::cli
{

/** Exit statuses shared by every command. */
static constexpr int success = 0;
static constexpr int operationFailed = 1;
static constexpr int usageError = 2;
static constexpr int fileRefused = 3;
static constexpr int outputFailed = 4;

/** Each command gets its syntax (for its usage errors) and its arguments taken apart by it, and
    returns the exit status. */
int runDecode (const CommandSyntax& syntax, const Arguments& args);
int runConvert (const CommandSyntax& syntax, const Arguments& args);
int runPreview (const CommandSyntax& syntax, const Arguments& args);
int runList (const CommandSyntax& syntax, const Arguments& args);
int runSend (const CommandSyntax& syntax, const Arguments& args);
int runDelete (const CommandSyntax& syntax, const Arguments& args);
int runQuit (const CommandSyntax& syntax, const Arguments& args);
int runAddDevice (const CommandSyntax& syntax, const Arguments& args);
int runUdevRule (const CommandSyntax& syntax, const Arguments& args);

/** What the help says differently on each system (linux/Arguments.cpp, windows/Arguments.cpp). */
struct SystemHelp
{
    bool listsUdevRule;         // a system without udev has no use for the command
    const char* afterAddDevice; // what add-device prints after its outcome
    const char* manualPage;     // the line that names the manual page; empty for none
};
extern const SystemHelp systemHelp;

/** Prints one --trace line to standard error: @p direction ('>' written, '<' read), then each
    byte in two-digit lower-case hex. Safe from any thread. */
void printTraceLine (char direction, const std::uint8_t* bytes, std::int32_t count);

/** Prints a line for each real USB device of the device table (with @p all, each other
    hidraw node too) and its state, with what to do about it unless @p adviceSaid (the HID
    library's own line has just said it where the user reads this one); with @p verbose its
    strings, interface, usage, reports, framing and report descriptor under it. Returns how
    many lines it printed. */
int printRealDevices (bool all, bool verbose, bool adviceSaid);

/** Why a device operation failed, as the line after its failure text says it. */
namespace whyFailed
{
constexpr const char* noController =
    "no controller found (brevane-cli list --all shows what is plugged in)";
constexpr const char* inUse = "the controller is in use by another program";
constexpr const char* noAnswer = "the controller did not answer within 10 s";
constexpr const char* refused = "the controller refused:";
constexpr const char* unplugged = "the controller was unplugged";
} // namespace whyFailed

/** Says on standard error why no controller of @p type could be opened: that one is in use,
    or that none was found, unless the lines that follow say it; then a line
    `brevane-cli: PATH VVVV:PPPP: STATE - WHAT TO DO` for each real USB device of the device
    table of @p type that is plugged in but cannot be used. */
void printWhyNoController (std::int32_t type);

/** Loads @p file as the desktop tool does (extension rule, size limit, loader) and encodes its
    device picture of @p framing into @p command. Returns success, or fileRefused after printing
    why. */
int encodeFile (const juce::File& file, Command& command, const Framing& framing);

/** The options that choose what part of the picture the controller shows, and which way up:
    --fill, --zoom Z, --centre X,Y, --turn DEGREES, --mirror. */
std::vector<OptionSyntax> framingOptions();

/** Reads the framing options of @p args into @p framing. Returns what is wrong with a value,
    naming the option and its range; empty when they are all good. */
std::string readFraming (const Arguments& args, Framing& framing);

/** The arguments after the program's name, as the user typed them: on Windows from the
    system's own (UTF-16) command line, since @p argv holds them in the ANSI code page. */
juce::StringArray commandLineArguments (int argc, char** argv);

} // namespace brevane::cli

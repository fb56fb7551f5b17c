#pragma once

#include <juce_core/juce_core.h>

namespace brevane
{
class Command;
}

namespace brevane::cli
{

/** Exit statuses shared by every command. */
static constexpr int success = 0;
static constexpr int operationFailed = 1;
static constexpr int usageError = 2;
static constexpr int fileRefused = 3;

/** Each command gets the arguments after its own name and returns the exit status. */
int runDecode (const juce::StringArray& args);
int runConvert (const juce::StringArray& args);
int runPreview (const juce::StringArray& args);
int runList (const juce::StringArray& args);
int runSend (const juce::StringArray& args);
int runDelete (const juce::StringArray& args);
int runQuit (const juce::StringArray& args);
int runAddDevice (const juce::StringArray& args);
int runUdevRule (const juce::StringArray& args);

/** Prints one --trace line to standard error: @p direction ('>' written, '<' read), then each
    byte in two-digit lower-case hex. Safe from any thread. */
void printTraceLine (char direction, const std::uint8_t* bytes, std::int32_t count);

/** Prints a line for each real USB device of the device table (with @p all, each other
    hidraw node too) and its state, with what to do about it unless @p adviceSaid (the HID
    library's own line has just said it where the user reads this one); with @p verbose its
    strings, interface, usage, reports, framing and report descriptor under it. Returns how
    many lines it printed. */
int printRealDevices (bool all, bool verbose, bool adviceSaid);

/** Prints, for each real USB device of the device table of @p type that is plugged in but
    cannot be used, a line `brevane-cli: PATH VVVV:PPPP: STATE - WHAT TO DO` to standard
    error: why a device operation found no controller. */
void printUnusableDevices (std::int32_t type);

/** Loads @p file as the desktop tool does (extension rule, size limit, loader) and encodes its
    device picture into @p command. Returns success, or fileRefused after printing why. */
int encodeFile (const juce::File& file, Command& command);

/** Prints the usage text to standard error and returns usageError. */
int usageFailure();

/** The arguments after the program's name, as the user typed them: on Windows from the
    system's own (UTF-16) command line, since @p argv holds them in the ANSI code page. */
juce::StringArray commandLineArguments (int argc, char** argv);

} // namespace brevane::cli

#include "Commands.h"

#include "text/AppConstants.h"

#include <juce_events/juce_events.h>

#include <iostream>

namespace brevane::cli
{
namespace
{
constexpr const char* usage =
    "usage: brevane-cli COMMAND [ARGS]\n"
    "  convert FILE -o OUT.jpg      write the device picture of FILE\n"
    "  preview FILE -o OUT.png      write the preview picture of FILE\n"
    "  decode FILE -o OUT.png       write the decoded picture and print its size and turn\n"
    "  list [--all] [--verbose]     list the devices of the HID library, then the USB\n"
    "                               controllers of the device table and their state\n"
    "  send FILE [--device N] [--trace]\n"
    "                               transfer FILE to the controller\n"
    "  delete [--device N] [--trace]\n"
    "                               delete the picture stored on the controller\n"
    "                               (--trace: every report and answer in hex, on stderr)\n"
    "  quit                         ask a running desktop tool to quit\n"
    "  add-device VVVV:PPPP [--type T] [--interface N] [--usage PAGE:USAGE]\n"
    "                               add a USB controller to your device table\n"
    "  udev-rule [--group GROUP]    print the udev rule that gives access to the table's devices\n"
    "  --help                       show this text\n"
    "  --version                    show the version\n"
    "exit status: 0 success, 1 device operation failed, 2 usage error, 3 file refused\n"
    "see brevane-cli(1) for the details\n";

struct Entry
{
    const char* name;
    int (*run) (const juce::StringArray&);
};

constexpr Entry commands[] = {
    {"convert", runConvert},    {"preview", runPreview},
    {"decode", runDecode},      {"list", runList},
    {"send", runSend},          {"delete", runDelete},
    {"quit", runQuit},          {"add-device", runAddDevice},
    {"udev-rule", runUdevRule},
};
} // namespace

int usageFailure()
{
    std::cerr << usage;
    return usageError;
}

} // namespace brevane::cli

int main (int argc, char** argv)
{
    using namespace brevane::cli;

    auto args = commandLineArguments (argc, argv);

    if (args.size() == 1 && args[0] == "--help")
    {
        std::cout << usage;
        return success;
    }
    if (args.size() == 1 && args[0] == "--version")
    {
        std::cout << brevane::AppConstants::versionNumber << '\n';
        return success;
    }

    for (const auto& command : commands)
    {
        if (args.size() > 0 && args[0] == command.name)
        {
            // The framework's message manager backs threads, timers and the device link.
            juce::ScopedJuceInitialiser_GUI framework;
            args.remove (0);
            return command.run (args);
        }
    }
    return usageFailure();
}

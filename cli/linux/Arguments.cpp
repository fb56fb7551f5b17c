/*
 * Provides the Linux part of the command line: its help texts, and the arguments after the program
 * name, read as UTF-8.
 */
#include "Commands.h"

namespace brevane::cli
{

const SystemHelp systemHelp{
    true,
    "then prints the udev rule to install, which udev-rule prints again\n",
    "see brevane-cli(1) for the details\n",
};

juce::StringArray commandLineArguments (int argc, char** argv)
{
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));
    return args;
}

} // namespace brevane::cli

/*
 * Converts argv to UTF-8 JUCE strings, leaving out the program's name at index 0.
 */
#include "Commands.h"

namespace brevane::cli
{

juce::StringArray commandLineArguments (int argc, char** argv)
{
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));
    return args;
}

} // namespace brevane::cli

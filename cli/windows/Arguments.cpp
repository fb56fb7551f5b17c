#include "Commands.h"

#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

namespace brevane::cli
{

// Windows opens the controller for every user: no rule to print, and no manual pages.
const SystemHelp systemHelp{false, "", ""};

juce::StringArray commandLineArguments (int, char**)
{
    juce::StringArray args;
    int count = 0;
    if (auto** words = CommandLineToArgvW (GetCommandLineW(), &count))
    {
        for (int i = 1; i < count; ++i)
            args.add (juce::String (words[i]));
        LocalFree (words);
    }
    return args;
}

} // namespace brevane::cli

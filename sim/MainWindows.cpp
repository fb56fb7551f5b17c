// tarvik-sim on Windows, for now: the options and their checks as on Linux, but no controller is
// served. Virtual devices on Windows are named pipes, which the HID library's Windows build does
// not watch yet; a controller that nothing can reach would only mislead.
#include "SimOptions.h"

#include <iostream>
#include <string>
#include <vector>

int main (int argc, char** argv)
{
    using namespace brevane::sim;

    const std::vector<std::string> arguments (argv + 1, argv + argc);
    const auto parsed = parseOptions (arguments);
    if (!parsed.error.empty())
    {
        std::cerr << "tarvik-sim: " << parsed.error << "\n(tarvik-sim --help lists the options)\n";
        return 2;
    }
    if (parsed.options.showHelp)
    {
        std::cout << usageText;
        return 0;
    }
    if (parsed.options.showVersion)
    {
        std::cout << "tarvik-sim " << BREVANE_VERSION << '\n';
        return 0;
    }

    std::cerr << "tarvik-sim: this Windows build serves no virtual controller yet: the HID "
                 "library's Windows build does not find virtual devices yet\n";
    return 1;
}

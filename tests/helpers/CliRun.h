#pragma once

// Runs brevane-cli (BREVANE_CLI_PATH) as a child process and collects what it printed.

#include "helpers/Process.h"

#include <chrono>
#include <string>
#include <vector>

namespace brevane::test
{

using CliRun = ProgramOutput;

/** Runs brevane-cli with @p args against the devices of @p deviceFolder, the environment
    changed further by @p environment; waits up to a minute. */
inline CliRun runCli (const std::string& deviceFolder, std::vector<std::string> args,
                      const Process::Environment& environment = {})
{
    std::vector<std::string> argv{BREVANE_CLI_PATH};
    argv.insert (argv.end(), args.begin(), args.end());
    Process::Environment all{{"KELHIDCOM_DEVICE_DIR", deviceFolder}};
    all.insert (all.end(), environment.begin(), environment.end());
    return runToEnd (argv, all);
}

/** The image commands that a test of all three runs: under Wine decode alone, which takes the
    file through the same argument handling, acceptance and loader as the other two (they are
    compared with the Linux build's by brevane_windows_cli_tests), since every run of a Windows
    program costs a Wine start. */
inline std::vector<std::string> imageCommands()
{
#ifdef BREVANE_CLI_UNDER_WINE
    return {"decode"};
#else
    return {"convert", "preview", "decode"};
#endif
}

} // namespace brevane::test

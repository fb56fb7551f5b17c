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

} // namespace brevane::test

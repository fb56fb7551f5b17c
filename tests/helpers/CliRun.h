#pragma once

// Runs brevane-cli (BREVANE_CLI_PATH) as a child process and collects what it printed.

#include "helpers/Process.h"

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace brevane::test
{

struct CliRun
{
    int status = -1;
    std::string out, err;
};

/** Runs brevane-cli with @p args against the devices of @p deviceFolder; waits up to a minute. */
inline CliRun runCli (const std::string& deviceFolder, std::vector<std::string> args)
{
    TemporaryFolder scratch;
    const auto out = scratch.path() + "/out", err = scratch.path() + "/err";
    std::vector<std::string> argv{"/bin/sh", "-c", "exec \"$0\" \"$@\" >" + out + " 2>" + err,
                                  BREVANE_CLI_PATH};
    argv.insert (argv.end(), args.begin(), args.end());
    Process process (argv, {{"KELHIDCOM_DEVICE_DIR", deviceFolder}});
    CliRun run;
    run.status = process.waitForExit (std::chrono::seconds (60)).value_or (-1);
    const auto text = [] (const std::string& path)
    {
        std::ifstream in (path);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    };
    run.out = text (out);
    run.err = text (err);
    return run;
}

} // namespace brevane::test

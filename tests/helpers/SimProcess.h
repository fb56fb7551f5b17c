#pragma once

#include "helpers/Process.h"
#include "helpers/Wait.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

namespace brevane::test
{

/** The real virtual controller (TARVIK_SIM_PATH), started headless with @p options and a state
    folder of its own, its device socket in @p deviceFolder (named to it in KELHIDCOM_DEVICE_DIR
    unless @p environment says otherwise). Its output is captured. The constructor waits until
    the socket is in place or the program has ended; dropping it asks it to end, and fails the
    test if a sanitizer reported anything in it. */
class SimProcess final
{
public:
    explicit SimProcess (const std::string& deviceFolder, std::vector<std::string> options = {},
                         const Process::Environment& environment = {})
        : socket (deviceFolder + "/8-" + labelOf (options) + markerExtension)
        , process (argvFor (state.path(), options), environmentFor (deviceFolder, environment),
                   Process::Output::captured)
    {
        waitUntil ([this] { return std::filesystem::exists (socket) || !process.isRunning(); },
                   std::chrono::seconds (60));
    }

    ~SimProcess()
    {
        process.signal (SIGTERM);
        process.waitForExit (std::chrono::seconds (30));
        // Its output is captured, so a sanitizer's report in the controller would go unseen: it
        // fails the test that ran it instead.
        const auto said = process.err();
        EXPECT_EQ (said.find ("Sanitizer"), std::string::npos) << said;
    }

    bool started() const noexcept { return process.started(); }

    /** True once its socket (or marker) is in place; otherwise what the program has said, so
        that a controller that ended at its start says why. */
    testing::AssertionResult isReady()
    {
        if (std::filesystem::exists (socket))
            return testing::AssertionSuccess();
        return testing::AssertionFailure()
               << "no " << socket << (process.isRunning() ? "" : " and the controller has ended")
               << "; it said:\n"
               << process.out() << process.err();
    }

    const std::string& socketPath() const noexcept { return socket; }
    std::string storedPicture() const { return state.path() + "/picture.jpg"; }

    std::optional<int> waitForExit (std::chrono::milliseconds limit)
    {
        return process.waitForExit (limit);
    }
    void signal (int signalNumber) { process.signal (signalNumber); }
    std::string out() const { return process.out(); }
    std::string err() const { return process.err(); }

private:
    /** The file that tells the controller is there: its socket, or for the Windows build's
        program (BREVANE_CLI_UNDER_WINE) the file that names its pipe. */
#ifdef BREVANE_CLI_UNDER_WINE
    static constexpr const char* markerExtension = ".pipe";
#else
    static constexpr const char* markerExtension = ".sock";
#endif

    static std::string labelOf (const std::vector<std::string>& options)
    {
        for (std::size_t i = 0; i + 1 < options.size(); ++i)
            if (options[i] == "--label")
                return options[i + 1];
        return "tarvik";
    }

    static std::vector<std::string> argvFor (const std::string& stateFolder,
                                             const std::vector<std::string>& options)
    {
        std::vector<std::string> argv{TARVIK_SIM_PATH, "--headless", "--state-dir", stateFolder};
        argv.insert (argv.end(), options.begin(), options.end());
        return argv;
    }

    static Process::Environment environmentFor (const std::string& deviceFolder,
                                                const Process::Environment& environment)
    {
        Process::Environment all{{"KELHIDCOM_DEVICE_DIR", deviceFolder}};
        all.insert (all.end(), environment.begin(), environment.end());
        return all;
    }

    TemporaryFolder state;
    std::string socket;
    Process process;
};

} // namespace brevane::test

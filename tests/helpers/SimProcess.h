#pragma once

#include "helpers/Process.h"
#include "helpers/Wait.h"

#include <csignal>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace brevane::test
{

/** The real virtual controller, started headless with @p options in the device folder
    @p deviceFolder and a state folder of its own; ready once its socket is in place. */
class SimProcess final
{
public:
    SimProcess (const std::string& deviceFolder, std::vector<std::string> options = {})
    {
        std::vector<std::string> argv{TARVIK_SIM_PATH, "--headless", "--state-dir", state.path()};
        argv.insert (argv.end(), options.begin(), options.end());
        process = std::make_unique<Process> (argv, std::vector<std::pair<std::string, std::string>>{
                                                       {"KELHIDCOM_DEVICE_DIR", deviceFolder}});
        socket = deviceFolder + "/8-tarvik.sock";
        ready = waitUntil ([this] { return std::filesystem::exists (socket); },
                           std::chrono::seconds (60));
    }

    ~SimProcess()
    {
        process->signal (SIGTERM);
        process->waitForExit (std::chrono::seconds (30));
    }

    bool isReady() const noexcept { return ready; }
    std::string storedPicture() const { return state.path() + "/picture.jpg"; }
    bool isPlugged() const { return std::filesystem::exists (socket); }

private:
    TemporaryFolder state;
    std::unique_ptr<Process> process;
    std::string socket;
    bool ready = false;
};

} // namespace brevane::test

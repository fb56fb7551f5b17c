// The programs show the project's one version (CMakeLists.txt); the window's is checked with its
// face.
#include "helpers/CliRun.h"
#include "helpers/Process.h"

#include <gtest/gtest.h>

#include <chrono>

namespace brevane
{
namespace
{
TEST (Version, BrevaneCliAndTarvikSimShowTheProjectsVersion)
{
    test::TemporaryFolder devices;
    const auto cli = test::runCli (devices.path(), {"--version"});
    EXPECT_EQ (cli.status, 0);
    EXPECT_EQ (cli.out, BREVANE_VERSION "\n");

    test::Process sim ({TARVIK_SIM_PATH, "--version"}, {}, test::Process::Output::captured);
    EXPECT_EQ (sim.waitForExit (std::chrono::seconds (60)), std::optional<int> (0));
    EXPECT_EQ (sim.out(), "tarvik-sim " BREVANE_VERSION "\n");
}

} // namespace
} // namespace brevane

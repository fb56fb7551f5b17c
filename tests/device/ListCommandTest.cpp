// brevane-cli list, run as its own process against devices played by the test.
#include "helpers/VirtualDevicePeer.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

namespace brevane
{
namespace
{
using test::ScopedDeviceDirectory;
using test::VirtualDevicePeer;

struct Run
{
    juce::String output;
    juce::uint32 exitCode;
};

// Standard output is read to its end before the wait, so a child that prints more than the pipe
// holds cannot stall. The 30 seconds therefore cover only the time between closing the output and
// exiting; the exit code is taken after that.
Run runList (juce::StringArray extra = {})
{
    juce::StringArray command{BREVANE_CLI_PATH, "list"};
    command.addArray (extra);
    juce::ChildProcess process;
    EXPECT_TRUE (process.start (command, juce::ChildProcess::wantStdOut));
    const auto output = process.readAllProcessOutput();
    EXPECT_TRUE (process.waitForProcessToFinish (30'000));
    return {output, process.getExitCode()};
}

TEST (ListCommand, PrintsEveryDeviceWithItsTypeAndMarksControllers)
{
    ScopedDeviceDirectory directory; // named to the child in its environment
    VirtualDevicePeer controller (directory.path(), 8, "tarvik");
    VirtualDevicePeer other (directory.path(), 3, "other");
    ASSERT_TRUE (controller.plugIn());
    ASSERT_TRUE (other.plugIn());

    const auto run = runList();
    EXPECT_EQ (run.exitCode, 0u);
    // The peer with 3 was plugged in second yet comes first, so the expected order is not that of
    // plugging in. Only the peer with 8 carries the suffix.
    EXPECT_EQ (run.output, "0 3\n1 8 controller\n");
    // One connection is expected from the whole run.
    EXPECT_EQ (controller.connectionCount(), 1);
}

TEST (ListCommand, PrintsNothingWithoutDevicesAndRefusesArguments)
{
    ScopedDeviceDirectory directory;
    auto run = runList();
    EXPECT_EQ (run.exitCode, 0u);
    EXPECT_EQ (run.output, "");

    run = runList ({"extra"});
    EXPECT_EQ (run.exitCode, 2u);
}

} // namespace
} // namespace brevane

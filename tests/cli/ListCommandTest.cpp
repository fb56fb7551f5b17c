// brevane-cli list, run as its own process against devices played by the test.
#include "helpers/CliRun.h"
#include "helpers/VirtualDevicePeer.h"

#include <gtest/gtest.h>

namespace brevane
{
namespace
{
using test::ScopedDeviceDirectory;
using test::VirtualDevicePeer;

test::CliRun runList (const ScopedDeviceDirectory& devices, std::vector<std::string> extra = {})
{
    extra.insert (extra.begin(), "list");
    return test::runCli (devices.path(), extra);
}

TEST (ListCommand, PrintsEveryDeviceWithItsTypeAndMarksControllers)
{
    ScopedDeviceDirectory directory;
    VirtualDevicePeer controller (directory.path(), 8, "tarvik");
    VirtualDevicePeer other (directory.path(), 3, "other");
    ASSERT_TRUE (controller.plugIn());
    ASSERT_TRUE (other.plugIn());

    const auto run = runList (directory);
    EXPECT_EQ (run.status, 0);
    EXPECT_EQ (run.out, "0 3\n1 8 controller\n");
    EXPECT_EQ (controller.connectionCount(), 1);
}

TEST (ListCommand, PrintsNothingWithoutDevicesAndRefusesArguments)
{
    ScopedDeviceDirectory directory;
    auto run = runList (directory);
    EXPECT_EQ (run.status, 0);
    EXPECT_EQ (run.out, "");

    run = runList (directory, {"extra"});
    EXPECT_EQ (run.status, 2);
}

} // namespace
} // namespace brevane

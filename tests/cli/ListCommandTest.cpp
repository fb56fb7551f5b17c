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

// Nothing to list is said, with the way to a controller, on standard error alone, so that a
// script reading the list still reads an empty one.
TEST (ListCommand, SaysWhenThereIsNothingToListAndRefusesArguments)
{
    ScopedDeviceDirectory directory;
    auto run = runList (directory);
    EXPECT_EQ (run.status, 0);
    EXPECT_EQ (run.out, "");
    EXPECT_NE (run.err.find ("brevane-cli: nothing to list. To add a controller, plug it in, "
                             "find its VVVV:PPPP with brevane-cli list --all, then run "
                             "brevane-cli add-device VVVV:PPPP (tarvik-sim plays a virtual "
                             "one).\n"),
               std::string::npos)
        << run.err;

    VirtualDevicePeer other (directory.path(), 3, "other");
    ASSERT_TRUE (other.plugIn());
    run = runList (directory);
    EXPECT_EQ (run.out, "0 3\n");
    EXPECT_EQ (run.err.find ("nothing to list"), std::string::npos) << run.err;

    run = runList (directory, {"extra"});
    EXPECT_EQ (run.status, 2);
}

} // namespace
} // namespace brevane

// tarvik-sim and the HID library find the same device folder when KELHIDCOM_DEVICE_DIR is not
// set, which is how `make run` starts them: $XDG_RUNTIME_DIR/kelhidcom, or /tmp/kelhidcom-<uid>
// without a runtime folder. The controller is the real tarvik-sim, the library's side is
// brevane-cli list.
#include "helpers/CliRun.h"
#include "helpers/Process.h"
#include "helpers/SimProcess.h"
#include "helpers/Wait.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <unistd.h>

namespace brevane
{
namespace
{
struct FolderRow
{
    const char* name;
    bool runtimeFolder; // XDG_RUNTIME_DIR set (to a private folder) or not at all
};

void PrintTo (const FolderRow& row, std::ostream* out)
{
    *out << row.name;
}

class DefaultDeviceFolder : public testing::TestWithParam<FolderRow>
{
protected:
    /** The environment of both programs: no device folder named, the runtime folder as the
        row says. */
    test::Process::Environment environment() const
    {
        return {{"KELHIDCOM_DEVICE_DIR", ""},
                {"XDG_RUNTIME_DIR", GetParam().runtimeFolder ? runtime.path() : ""}};
    }

    std::string expectedFolder() const
    {
        return GetParam().runtimeFolder ? runtime.path() + "/kelhidcom"
                                        : "/tmp/kelhidcom-" + std::to_string (::getuid());
    }

    /** How many controllers brevane-cli list finds. */
    long controllersListed() const
    {
        const auto run = test::runCli (expectedFolder(), {"list"}, environment());
        EXPECT_EQ (run.status, 0) << run.err;
        long count = 0;
        for (std::size_t at = run.out.find (" controller\n"); at != std::string::npos;
             at = run.out.find (" controller\n", at + 1))
            ++count;
        return count;
    }

    test::TemporaryFolder runtime;
};

TEST_P (DefaultDeviceFolder, SimulatorAndLibraryMeetThere)
{
    // The folder under /tmp is shared with anything else of this user (a `make run` of its
    // own, say): a label of the test's own, and only the change in the count is ours.
    const auto label = "meet-" + std::to_string (::getpid());
    const auto before = controllersListed();

    test::SimProcess sim (expectedFolder(), {"--label", label}, environment());
    ASSERT_TRUE (sim.isReady()) << sim.err();
    EXPECT_TRUE (test::waitUntil (
        [&] { return sim.out().find ("listening on " + sim.socketPath()) != std::string::npos; },
        std::chrono::seconds (30)))
        << sim.out();

    EXPECT_TRUE (test::waitUntil ([&] { return controllersListed() == before + 1; },
                                  std::chrono::seconds (30)));
    if (GetParam().runtimeFolder)
    {
        EXPECT_EQ (test::runCli (expectedFolder(), {"list"}, environment()).out,
                   "0 8 controller\n");
    }
}

INSTANTIATE_TEST_SUITE_P (Environments, DefaultDeviceFolder,
                          testing::Values (FolderRow{"UnderXdgRuntimeDir", true},
                                           FolderRow{"InTmpWithoutXdgRuntimeDir", false}),
                          [] (const auto& row) { return std::string (row.param.name); });

} // namespace
} // namespace brevane

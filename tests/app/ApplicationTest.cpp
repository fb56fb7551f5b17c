#include "helpers/Process.h"
#include "helpers/ProgramEnvironment.h"
#include "helpers/Wait.h"
#include "instance/InstanceGuard.h"
#include "text/AppConstants.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>

namespace brevane
{
namespace
{
using namespace std::chrono_literals;

// Generous: the sanitized build starts slowly on a loaded machine.
constexpr auto startLimit = 60s;
constexpr auto exitLimit = 30s;

/** The real desktop tool, started with the program's private runtime folder. */
class ApplicationTest : public testing::Test
{
protected:
    void SetUp() override { test::makeEmptyFolder (runtime); }

    std::unique_ptr<test::Process> start()
    {
        return std::make_unique<test::Process> (
            std::vector<std::string>{BREVANE_APP_PATH},
            std::vector<std::pair<std::string, std::string>>{{"XDG_RUNTIME_DIR", runtime},
                                                             {"XDG_CONFIG_HOME", config.path()}});
    }

    /** Starts the tool and waits until it takes quit requests. */
    std::unique_ptr<test::Process> startAndWaitUntilListening()
    {
        auto app = start();
        const bool listening = test::waitUntil (
            [&] { return std::filesystem::exists (endpoint()) || !app->isRunning(); }, startLimit);
        EXPECT_TRUE (listening && app->isRunning());
        return app;
    }

    static std::string endpoint()
    {
        return InstanceGuard::endpointPath (AppConstants::applicationName).toStdString();
    }

    const std::string runtime = test::runtimeFolder(); // the program's, named in its environment
    test::TemporaryFolder config;
};

TEST_F (ApplicationTest, SecondCopyEndsAtOnceAndTheFirstKeepsRunning)
{
    auto first = startAndWaitUntilListening();

    auto second = start();
    EXPECT_EQ (second->waitForExit (exitLimit), std::optional<int> (0));
    EXPECT_TRUE (first->isRunning());
    EXPECT_TRUE (std::filesystem::exists (endpoint()));

    first->signal (SIGTERM);
    EXPECT_EQ (first->waitForExit (exitLimit), std::optional<int> (0));
}

TEST_F (ApplicationTest, QuitRequestThroughTheEndpointEndsTheToolAfterItsTeardown)
{
    auto app = startAndWaitUntilListening();

    ASSERT_TRUE (InstanceGuard::send (AppConstants::applicationName, 0x8003)); // not a request
    ASSERT_TRUE (InstanceGuard::send (AppConstants::applicationName, quitRequestMessage));

    // Exit status 0 under the leak checker, and the endpoint gone: the teardown ran.
    EXPECT_EQ (app->waitForExit (exitLimit), std::optional<int> (0));
    EXPECT_FALSE (std::filesystem::exists (endpoint()));

    auto next = startAndWaitUntilListening(); // a copy started afterwards runs normally
    next->signal (SIGTERM);
    EXPECT_EQ (next->waitForExit (exitLimit), std::optional<int> (0));
}

class SignalQuitTest : public ApplicationTest, public testing::WithParamInterface<int>
{
};

TEST_P (SignalQuitTest, SignalIsAQuitRequest)
{
    auto app = startAndWaitUntilListening();
    app->signal (GetParam());
    EXPECT_EQ (app->waitForExit (exitLimit), std::optional<int> (0));
    EXPECT_FALSE (std::filesystem::exists (endpoint()));
}

INSTANTIATE_TEST_SUITE_P (Signals, SignalQuitTest, testing::Values (SIGTERM, SIGINT, SIGHUP),
                          [] (const auto& row) { return std::string (sigabbrev_np (row.param)); });

TEST_F (ApplicationTest, WithoutADisplayItSaysSoAndFails)
{
    // Not without DISPLAY: the framework then opens display :0, which any other program on the
    // machine may be serving (an Xvfb that took the first free number). A socket in this test's
    // own folder that nothing serves is a display that cannot be there.
    const auto nowhere = config.path() + "/no-display";
    test::Process app (
        {BREVANE_APP_PATH},
        {{"XDG_RUNTIME_DIR", runtime}, {"DISPLAY", nowhere}, {"XDG_CONFIG_HOME", config.path()}});
    const auto status = app.waitForExit (exitLimit);
    ASSERT_TRUE (status.has_value());
    EXPECT_NE (*status, 0);
}

} // namespace
} // namespace brevane

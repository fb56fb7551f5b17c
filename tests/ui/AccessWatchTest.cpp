// The "no access" error's watch, with the check played by the test.
#include "ui/AccessWatch.h"

#include "helpers/MessagePump.h"

#include <gtest/gtest.h>

#include <vector>

namespace brevane
{
namespace
{
TEST (AccessWatch, ShowsTheErrorWhileAControllerIsOutOfReachAndTakesItAwayWhenOneArrives)
{
    bool open = false;
    bool blocked = true;
    int checks = 0;
    int looks = 0; // how often it asked whether a controller is open
    std::vector<bool> shown;
    AccessWatch watch ([&] { return ++looks, open; }, [&] (bool show) { shown.push_back (show); },
                       [&] { return ++checks, blocked; });

    // At once, and said once however often it looks again.
    EXPECT_EQ (shown, std::vector<bool>{true});
    ASSERT_TRUE (test::pumpUntil ([&] { return checks >= 3; }));
    EXPECT_EQ (shown, std::vector<bool>{true});

    blocked = false; // the rule was installed and the device triggered
    ASSERT_TRUE (test::pumpUntil ([&] { return shown.size() == 2; }));
    EXPECT_EQ (shown, (std::vector<bool>{true, false}));

    blocked = true;
    ASSERT_TRUE (test::pumpUntil ([&] { return shown.size() == 3; }));

    // A controller arrives: the error goes at once, and nothing more is checked while it is open.
    open = true;
    watch.controllerArrived();
    EXPECT_EQ (shown, (std::vector<bool>{true, false, true, false}));
    const auto checksBefore = checks;
    const auto looksBefore = looks;
    ASSERT_TRUE (test::pumpUntil ([&] { return looks >= looksBefore + 2; }));
    EXPECT_EQ (checks, checksBefore);
    EXPECT_EQ (shown.size(), 4u);

    // Gone again, and the other controller still out of reach: the error comes back.
    open = false;
    ASSERT_TRUE (test::pumpUntil ([&] { return shown.size() == 5; }));
    EXPECT_TRUE (shown.back());
}

} // namespace
} // namespace brevane

#pragma once

// A test that needs an environment of its own runs again in a child process that has it: a
// running test program never changes its environment (ProgramEnvironment.h).

#include "helpers/Process.h"
#include "helpers/ProgramEnvironment.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace brevane::test
{

/** Runs the current test again, alone, in a new process of this program whose environment has
    @p variables changed as Process changes them, and expects it to pass there. Returns true in
    the process that started it, where the test is then done; false in the child, which goes on
    with the test:

        if (test::rerunInChildProcess ({{"KELHIDCOM_BACKENDS", "hidraw"}}))
            return;
*/
inline bool rerunInChildProcess (const Process::Environment& variables)
{
    const auto* info = testing::UnitTest::GetInstance()->current_test_info();
    const std::string name = std::string (info->test_suite_name()) + "." + info->name();
    if (const char* running = std::getenv (childTestVariable);
        running != nullptr && running == name)
        return false;

    Process::Environment environment = variables;
    // The child runs this test whatever shard this process is, and nothing else.
    environment.insert (
        environment.end(),
        {{childTestVariable, name}, {"GTEST_TOTAL_SHARDS", ""}, {"GTEST_SHARD_INDEX", ""}});
    const auto run = runToEnd ({"/proc/self/exe", "--gtest_filter=" + name, "--gtest_brief=0"},
                               environment, std::chrono::minutes (2));
    const auto output = run.out + run.err;
    EXPECT_EQ (run.status, 0) << output;
    if (output.find ("[  SKIPPED ] " + name) != std::string::npos)
        [&output] { GTEST_SKIP() << "skipped in the child process:\n" << output; }();
    else
        EXPECT_NE (output.find ("[       OK ] " + name), std::string::npos)
            << "the child did not run the test:\n"
            << output;
    return true;
}

} // namespace brevane::test

#pragma once

// A test that needs an environment of its own runs again in a child process that has it: a
// running test program never changes its environment (ProgramEnvironment.h).

#include "helpers/ChildTest.h"
#include "helpers/Process.h"

#include <chrono>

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
    const auto name = currentTestName();
    if (isChildRunning (name))
        return false;

    Process::Environment environment = variables;
    // The child runs this test whatever shard this process is, and nothing else.
    environment.insert (
        environment.end(),
        {{childTestVariable, name}, {"GTEST_TOTAL_SHARDS", ""}, {"GTEST_SHARD_INDEX", ""}});
    const auto run = runToEnd ({"/proc/self/exe", "--gtest_filter=" + name, "--gtest_brief=0"},
                               environment, std::chrono::minutes (2));
    expectChildPassed (name, run.status, run.out + run.err);
    return true;
}

} // namespace brevane::test

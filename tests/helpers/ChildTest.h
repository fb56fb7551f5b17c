#pragma once

// What both systems' ways of running a test again in a child process share (RerunInChild.h,
// windows/ChildProcess.h): the test's name, the child's marker, and the check of its outcome.

#include "helpers/ProgramEnvironment.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace brevane::test
{

/** The running test's full name, as --gtest_filter takes it. */
inline std::string currentTestName()
{
    const auto* info = testing::UnitTest::GetInstance()->current_test_info();
    return std::string (info->test_suite_name()) + "." + info->name();
}

/** True in the child process started to run the test @p name. */
inline bool isChildRunning (const std::string& name)
{
    const char* running = std::getenv (childTestVariable);
    return running != nullptr && running == name;
}

/** Expects that the child which ran the test @p name ended with status 0 and ran it; a test
    that the child skipped is skipped here too. */
inline void expectChildPassed (const std::string& name, long status, const std::string& output)
{
    EXPECT_EQ (status, 0) << output;
    if (output.find ("[  SKIPPED ] " + name) != std::string::npos)
        [&output] { GTEST_SKIP() << "skipped in the child process:\n" << output; }();
    else
        EXPECT_NE (output.find ("[       OK ] " + name), std::string::npos)
            << "the child did not run the test:\n"
            << output;
}

} // namespace brevane::test

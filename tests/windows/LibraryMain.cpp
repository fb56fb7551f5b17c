#include "helpers/ProgramEnvironment.h"

#include <gtest/gtest.h>

// The HID library's tests, without the framework: the program's device directory is in place
// before the library or any test starts a thread.
int main (int argc, char** argv)
{
    const brevane::test::ProgramEnvironment environment;
    testing::InitGoogleTest (&argc, argv);
    return RUN_ALL_TESTS();
}

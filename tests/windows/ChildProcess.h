#pragma once

// Child processes with an environment of their own: a running test program never changes its
// environment, which the HID library, the framework and Wine read from threads of their own
// (helpers/ProgramEnvironment.h).

#include <windows.h>

#include <string>
#include <utility>
#include <vector>

namespace brevane::test
{

/** Variables to change for a child; an empty value removes one. */
using WideEnvironment = std::vector<std::pair<std::wstring, std::wstring>>;

/** This process's environment with @p changes, as the block that CreateProcessW takes with
    CREATE_UNICODE_ENVIRONMENT. */
std::vector<wchar_t> environmentBlockWith (const WideEnvironment& changes);

/** Runs the current test again, alone, in a new process of this program with @p changes to its
    environment, and expects it to pass there. True in the process that started it, where the
    test is then done; false in the child, which goes on with the test. */
bool rerunInChildProcess (const WideEnvironment& changes);

} // namespace brevane::test

#pragma once

#include <string>

namespace brevane::test
{

/** Names the test that a child process of a test program runs (rerunInChildProcess). */
constexpr const char* childTestVariable = "BREVANE_TEST_IN_CHILD";

/** The environment of a test program, set once in its main before any thread starts and never
    changed afterwards: the HID library, the framework and umockdev read it from threads of
    their own at any time, and a change while one of them reads it can crash the program.

    It names private folders in KELHIDCOM_DEVICE_DIR, XDG_CONFIG_HOME and XDG_RUNTIME_DIR (on
    Windows the device directory alone), so that no test reaches the user's own devices,
    settings or running tool, and removes them with everything in them when dropped. A test that
   needs another value runs in a child process with its own environment (rerunInChildProcess,
   Process). Such a child, which names its test in childTestVariable, keeps what its parent gave it:
   the parent's folders and the values that the test set. */
class ProgramEnvironment final
{
public:
    ProgramEnvironment();
    ~ProgramEnvironment();

    ProgramEnvironment (const ProgramEnvironment&) = delete;
    ProgramEnvironment& operator= (const ProgramEnvironment&) = delete;

private:
    std::string root;
};

/** The folders that ProgramEnvironment names: KELHIDCOM_DEVICE_DIR, XDG_CONFIG_HOME and
    XDG_RUNTIME_DIR as they are (UTF-8; the last two empty on Windows). */
std::string deviceFolder();
std::string configFolder();
std::string runtimeFolder();

/** Makes @p folder an empty private folder (0700 on Linux), whatever was there before. */
void makeEmptyFolder (const std::string& folder);

} // namespace brevane::test

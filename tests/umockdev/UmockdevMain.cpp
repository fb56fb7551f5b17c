// The fake-device tests run under umockdev's preload library, which stands in for /sys, /dev
// and the udev events. This program starts itself again under it, with TMPDIR in a folder of
// its own that it removes afterwards (a testbed that aborts leaves its files there), and with
// AddressSanitizer told not to insist on coming first among the libraries.
#include "helpers/FakeHidraw.h"
#include "helpers/ProgramEnvironment.h"

#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
constexpr const char* marker = "BREVANE_UNDER_UMOCKDEV";

brevane::test::Testbed* testbed = nullptr;

std::string joined (const char* name, const std::string& value, const char* separator)
{
    const char* old = std::getenv (name);
    return old != nullptr && *old != '\0' ? std::string (old) + separator + value : value;
}

int runUnderPreload (char** argv)
{
    char folder[] = "/tmp/kelhidcom-umockdev-XXXXXX";
    if (::mkdtemp (folder) == nullptr)
    {
        std::perror ("mkdtemp");
        return 1;
    }
    // Open to others: one test runs programs as an unprivileged user inside it.
    ::chmod (folder, 0755);

    const pid_t child = ::fork();
    if (child == 0)
    {
        ::setenv ("LD_PRELOAD", joined ("LD_PRELOAD", "libumockdev-preload.so.0", ":").c_str(), 1);
        ::setenv ("ASAN_OPTIONS", joined ("ASAN_OPTIONS", "verify_asan_link_order=0", ":").c_str(),
                  1);
        ::setenv ("TMPDIR", folder, 1);
        ::setenv (marker, "1", 1);
        ::execv ("/proc/self/exe", argv);
        std::perror ("execv");
        std::_Exit (127);
    }
    int status = 0;
    while (child > 0 && ::waitpid (child, &status, 0) < 0 && errno == EINTR)
    {
    }
    std::error_code ignored;
    std::filesystem::remove_all (folder, ignored);
    if (child < 0)
        return 1;
    return WIFEXITED (status) ? WEXITSTATUS (status) : 128 + WTERMSIG (status);
}
} // namespace

int main (int argc, char** argv)
{
    bool listing = false;
    for (int i = 1; i < argc; ++i)
        listing = listing || std::strncmp (argv[i], "--gtest_list_tests", 18) == 0;
    if (!listing && std::getenv (marker) == nullptr)
        return runUnderPreload (argv);

    // Every test uses the library's hidraw backend alone, with the device table in this file,
    // and the one testbed: all of it is in the environment before any thread starts.
    const brevane::test::ProgramEnvironment environment;
    if (std::getenv (brevane::test::childTestVariable) == nullptr)
    {
        const auto table = brevane::test::configFolder() + "/devices.conf";
        ::setenv ("KELHIDCOM_DEVICE_TABLE", table.c_str(), 1);
        ::setenv ("KELHIDCOM_BACKENDS", "hidraw", 1);
    }
    brevane::test::Testbed programTestbed;
    testbed = &programTestbed;

    testing::InitGoogleTest (&argc, argv);
    // One test builds the desktop tool's main component: as with the GUI tests, the framework
    // leaves X errors to Xlib rather than take them itself as a standalone program.
    juce::JUCEApplicationBase::createInstance = []() -> juce::JUCEApplicationBase*
    { return nullptr; };
    int result = 0;
    {
        juce::ScopedJuceInitialiser_GUI framework;
        result = RUN_ALL_TESTS();
    }
    testbed = nullptr;
    return result;
}

brevane::test::Testbed& brevane::test::programTestbed()
{
    return *testbed;
}

// brevane-cli's help, per command and whole, and the usage errors that name what is wrong, as
// each system's program gives them (the Windows build's under Wine: without what Windows lacks).
#include "helpers/CliRun.h"
#include "helpers/Process.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace brevane
{
namespace
{
#ifdef BREVANE_CLI_UNDER_WINE
// A constant rather than further #ifdef blocks, so the code for both systems is compiled in either
// build and the tests branch on it with a plain if or inside an expected value.
constexpr bool onWindows = true;
#else
constexpr bool onWindows = false;
#endif

test::CliRun cli (std::vector<std::string> args)
{
    // A new folder for each run, with no simulated controller started in it, so what a run prints
    // can't depend on a device or on the run before.
    test::TemporaryFolder devices;
    return test::runCli (devices.path(), std::move (args));
}

// The search may begin at index 0 only, so rfind gives 0 for a prefix and npos otherwise: "usage:
// x" starts with "usage", "the usage" does not, though it contains it.
bool startsWith (const std::string& text, const std::string& start)
{
    return text.rfind (start, 0) == 0;
}

TEST (Help, EachCommandHasItsOwn)
{
    // Holds the commands both systems share. A command missing here goes untested, since nothing
    // compares the list with the program's own.
    std::vector<std::string> commands{"convert", "preview", "decode",     "list",
                                      "send",    "delete",  "add-device", "quit"};
    if (!onWindows)
        commands.push_back ("udev-rule");
    for (const auto& command : commands)
    {
        // Every Wine start costs a second: one way of asking there, every way here.
        auto ways = std::vector<std::vector<std::string>>{{command, "--help"}};
        if (!onWindows)
            ways.insert (ways.end(), {{command, "-h"}, {"help", command}});
        for (const auto& args : ways)
        {
            SCOPED_TRACE (testing::PrintToString (args));
            const auto run = cli (args);
            EXPECT_EQ (run.status, 0);
            EXPECT_TRUE (startsWith (run.out, "usage: brevane-cli " + command)) << run.out;
            EXPECT_EQ (run.err, "");
            // Comparing two truth values checks both directions: off Windows the word must appear
            // for udev-rule and add-device, and it must be absent for the rest. For list both
            // sides are false; for add-device under Wine the right side turns false too.
            EXPECT_EQ (run.out.find ("udev") != std::string::npos,
                       command == "udev-rule" || (command == "add-device" && !onWindows))
                << run.out;
        }
    }
}

TEST (Help, TheWholeUsageListsWhatThisSystemHas)
{
    const auto run = cli ({"--help"});
    EXPECT_EQ (run.status, 0);
    EXPECT_TRUE (startsWith (run.out, "usage: brevane-cli COMMAND [ARGS]\n")) << run.out;
    // The line break and two blanks tie the match to the command's own row, so a mention within
    // other text doesn't count.
    EXPECT_NE (run.out.find ("\n  convert FILE -o OUT.jpg "), std::string::npos);
    EXPECT_NE (run.out.find ("4 output not written"), std::string::npos);
    // Windows needs no rule and has no manual pages.
    EXPECT_EQ (run.out.find ("\n  udev-rule ") != std::string::npos, !onWindows) << run.out;
    EXPECT_EQ (run.out.find ("brevane-cli(1)") != std::string::npos, !onWindows) << run.out;
    EXPECT_EQ (run.out.find ("/etc") != std::string::npos, false) << run.out;
}

TEST (Help, UsageErrorsNameWhatIsWrong)
{
    // Arguments with the beginning of the expected standard error. Only that beginning is
    // compared, so a row may stop partway through the usage line, as the one for 'frobnicate' does
    // after COMMAND.
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases{
        {{}, "brevane-cli: no command given\nusage: brevane-cli COMMAND [ARGS]\n"},
        {{"frobnicate"}, "brevane-cli: unknown command 'frobnicate'\nusage: brevane-cli COMMAND"},
        {{"--bogus"}, "brevane-cli: unknown option '--bogus'\nusage: brevane-cli COMMAND"},
        {{"help", "frobnicate"}, "brevane-cli: help: no command 'frobnicate'\n"},
        {{"add-device", "xyz"},
         "brevane-cli: add-device: 'xyz' is not a device ID VVVV:PPPP\n"
         "usage: brevane-cli add-device VVVV:PPPP "},
        {{"add-device", "1234:abcd", "--type", "8 name=x"},
         "brevane-cli: add-device: --type takes no blanks, '#' or quotes\n"},
        {{"list", "--al"}, "brevane-cli: list: unknown option '--al'\nusage: brevane-cli list "},
        {{"quit", "now"},
         "brevane-cli: quit: unexpected argument 'now'\nusage: brevane-cli quit\n"},
        // What names it is shown with its control bytes escaped.
        {{"convert", "--\x1b[2J"}, "brevane-cli: convert: unknown option '--\\x1b[2J'\n"},
    };
    for (const auto& [args, start] : cases)
    {
        SCOPED_TRACE (testing::PrintToString (args));
        const auto run = cli (args);
        EXPECT_EQ (run.status, 2);
        // The problem and the usage both go to standard error, leaving standard output empty.
        EXPECT_EQ (run.out, "");
        EXPECT_TRUE (startsWith (run.err, start)) << run.err;
    }
}

} // namespace
} // namespace brevane

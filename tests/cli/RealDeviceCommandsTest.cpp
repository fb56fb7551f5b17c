// brevane-cli add-device, udev-rule and --trace, run as their own processes.
#include "helpers/Process.h"
#include "helpers/SimProcess.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include <sys/stat.h>

namespace brevane
{
namespace
{
// A file that is missing or cannot be opened reads as an empty string, so a table that was never
// written shows up as a failed comparison and not as an exception.
std::string contents (const std::string& path)
{
    std::ifstream in (path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

const std::string ruleHead =
    "# Brevane: access to the controllers of the device table.\n"
    "# Put this file at /etc/udev/rules.d/71-brevane.rules, then apply it with\n"
    "#   sudo udevadm control --reload && sudo udevadm trigger\n"
    "# or unplug the controller and plug it in again.\n";

// Vendor and product stand as four lower-case hex digits, so product 8 is 0008. There is no line
// feed at the end, because the tests append either that or the group's keys.
const std::string controllerRule = "SUBSYSTEM==\"hidraw\", ATTRS{idVendor}==\"fffe\", "
                                   "ATTRS{idProduct}==\"0008\", TAG+=\"uaccess\"";

TEST (AddDeviceCommand, WritesTheUsersTableOnceAndPrintsTheRuleToInstall)
{
    test::TemporaryFolder home;
    // The configuration folder lies inside the temporary home, so the table written here goes away
    // with the test and the path below can be worked out beforehand.
    const std::vector<std::pair<std::string, std::string>> environment{
        {"XDG_CONFIG_HOME", home.path() + "/config"},
        {"HOME", home.path()},
        {"KELHIDCOM_DEVICE_TABLE", ""}};
    const auto table = home.path() + "/config/kelhidcom/devices.conf";
    // Each call is a new process, so the table file is what carries over from one run to the next.
    // The arguments are taken by value: the program and command go in front of the copy, and the
    // refused list further down is printed as it was given.
    const auto add = [&] (std::vector<std::string> args)
    {
        args.insert (args.begin(), {BREVANE_CLI_PATH, "add-device"});
        return test::runToEnd (args, environment);
    };

    // Upper case and a short product number on purpose: FFFE:8 has to be stored as fffe:0008, and
    // with no --type the line gets type=8.
    auto run = add ({"FFFE:8"});
    EXPECT_EQ (run.status, 0) << run.err;
    // Searching backwards from position 0 can only match at the very start, so this is a "begins
    // with" check. The same idiom is used below.
    EXPECT_EQ (run.out.rfind ("added: " + table + "\n" + ruleHead, 0), 0u) << run.out;
    EXPECT_NE (run.out.find (controllerRule + "\n"), std::string::npos) << run.out;
    EXPECT_EQ (contents (table), "fffe:0008 type=8\n");

    // The normalised spelling of the device added above. It must be recognised as the same one, or
    // the table would gain a second identical line.
    run = add ({"fffe:0008"});
    EXPECT_EQ (run.status, 0);
    EXPECT_EQ (run.out.rfind ("unchanged: " + table + "\n", 0), 0u) << run.out;
    EXPECT_EQ (contents (table), "fffe:0008 type=8\n");

    // Another interface of the same device is another device; the rule stays one line.
    run = add ({"fffe:0008", "--interface", "2", "--type", "3", "--usage", "ff00:1"});
    EXPECT_EQ (run.status, 0);
    EXPECT_EQ (run.out.rfind ("added: " + table + "\n", 0), 0u) << run.out;
    EXPECT_EQ (contents (table),
               "fffe:0008 type=8\nfffe:0008 type=3 interface=2 usage=ff00:0001\n");
    // The first and the last occurrence are at the same place, so the rule is not repeated
    // although the table now has two lines for this device.
    EXPECT_EQ (run.out.find (controllerRule), run.out.rfind (controllerRule));

    // In order: no device, no product, a type that is not a number, an option without its value, a
    // surplus argument, and a usage without its second half.
    for (const auto& refused :
         std::vector<std::vector<std::string>>{{},
                                               {"fffe"},
                                               {"fffe:0008", "--type", "x"},
                                               {"fffe:0008", "--interface"},
                                               {"fffe:0008", "extra"},
                                               {"fffe:0008", "--usage", "ff00"}})
    {
        run = add (refused);
        EXPECT_EQ (run.status, 2) << testing::PrintToString (refused);
        EXPECT_EQ (run.out, "");
    }
    // Looked at once after all the refusals: had one of them written before it checked its
    // arguments, the table would differ here.
    EXPECT_EQ (contents (table),
               "fffe:0008 type=8\nfffe:0008 type=3 interface=2 usage=ff00:0001\n");
}

TEST (UdevRuleCommand, PrintsOneLinePerTableDeviceAndSaysWhichLinesItCouldNotRead)
{
    test::TemporaryFolder folder;
    const auto table = folder.path() + "/devices.conf";
    // The unnamed stream closes at the end of this statement, so the table is complete on disk
    // before the program starts. Its four lines give two rules: the first and third name the same
    // vendor and product, the second has a trailing comment, and the fourth is unreadable.
    std::ofstream (table) << "fffe:0008 type=8\n1234:5678 type=3 # a mixer\nfffe:8 type=8 "
                             "interface=1\nnot a line\n";
    const std::vector<std::pair<std::string, std::string>> environment{
        {"KELHIDCOM_DEVICE_TABLE", table}};
    const auto otherRule = "SUBSYSTEM==\"hidraw\", ATTRS{idVendor}==\"1234\", "
                           "ATTRS{idProduct}==\"5678\", TAG+=\"uaccess\"";

    auto run = test::runToEnd ({BREVANE_CLI_PATH, "udev-rule"}, environment);
    EXPECT_EQ (run.status, 0);
    EXPECT_EQ (run.out, ruleHead + controllerRule + "\n" + otherRule + "\n");
    EXPECT_EQ (run.err.rfind ("kelhidcom: " + table + ":4: ", 0), 0u) << run.err;
    // One line feed means one complaint: neither the trailing comment nor the repeated device may
    // cause another.
    EXPECT_EQ (std::count (run.err.begin(), run.err.end(), '\n'), 1) << run.err;

    run = test::runToEnd ({BREVANE_CLI_PATH, "udev-rule", "--group", "plugdev"}, environment);
    EXPECT_EQ (run.status, 0);
    EXPECT_NE (run.out.find (controllerRule + ", GROUP=\"plugdev\", MODE=\"0660\"\n"),
               std::string::npos)
        << run.out;

    // The third name holds a quotation mark, which would end the GROUP value early and add a MODE
    // key of its own to the rule.
    for (const auto& refused : std::vector<std::vector<std::string>>{
             {"--group"}, {"--group", "a b"}, {"--group", "x\",MODE=\"0666"}, {"extra"}})
    {
        std::vector<std::string> args{BREVANE_CLI_PATH, "udev-rule"};
        args.insert (args.end(), refused.begin(), refused.end());
        run = test::runToEnd (args, environment);
        EXPECT_EQ (run.status, 2) << testing::PrintToString (refused);
        EXPECT_EQ (run.out, "");
    }
}

// A device table file that is not a regular file (a folder, a FIFO, a link loop) in the
// user's place or named by the environment is said once, by whichever reads it first, and the
// rest is used; a line's bytes come out escaped, the NUL and what follows it included.
TEST (DeviceTableFiles, WhatCannotBeReadIsSaidOnceEach)
{
    test::TemporaryFolder home;
    const auto config = home.path() + "/config/kelhidcom";
    std::filesystem::create_directories (config);
    const auto user = config + "/devices.conf";
    // Functions, because the three kinds share one path and can only be made in turn. Opening a
    // FIFO for reading normally blocks until a writer comes, and none does here, so a program that
    // simply opened it would hang.
    const std::vector<std::pair<std::string, std::function<void()>>> kinds{
        {"folder", [&] { std::filesystem::create_directory (user); }},
        {"FIFO", [&] { ::mkfifo (user.c_str(), 0600); }},
        {"link loop",
         [&]
         {
             // The two links name each other, devices.conf to loop and loop to devices.conf, so
             // resolving either never reaches a file.
             std::filesystem::create_symlink ("loop", user);
             std::filesystem::create_symlink ("devices.conf", config + "/loop");
         }},
    };
    for (const auto& [kind, make] : kinds)
    {
        SCOPED_TRACE (kind);
        // Removing works on the link itself and not on its target, and does nothing when the name
        // is absent, as in the first round.
        std::filesystem::remove (config + "/loop");
        std::filesystem::remove (user);
        make();
        // The same file is reached first through the user's configuration folder and then by name,
        // so the expected message is identical for both.
        for (const auto& environment : std::vector<test::Process::Environment>{
                 {{"XDG_CONFIG_HOME", home.path() + "/config"}, {"KELHIDCOM_DEVICE_TABLE", ""}},
                 {{"KELHIDCOM_DEVICE_TABLE", user}}})
            for (const auto& args :
                 std::vector<std::vector<std::string>>{{"list"}, {"udev-rule"}, {"delete"}})
            {
                SCOPED_TRACE (args[0]);
                std::vector<std::string> argv{BREVANE_CLI_PATH};
                argv.insert (argv.end(), args.begin(), args.end());
                auto all = environment;
                all.emplace_back ("KELHIDCOM_DEVICE_DIR", home.path() + "/devices");
                const auto run = test::runToEnd (argv, all);
                const auto said = "kelhidcom: " + user + ": cannot be read: ";
                EXPECT_NE (run.err.find (said), std::string::npos) << run.err;
                // Together with the check above this means exactly once: found, and the first
                // place is also the last.
                EXPECT_EQ (run.err.find (said), run.err.rfind (said)) << run.err;
            }
    }

    const auto table = home.path() + "/escapes.conf";
    // The length is given because the text contains a NUL, at which a plain C string would end.
    // The first line has 17 bytes and the second 25, which makes 42.
    std::ofstream (table) << std::string ("fffe:0008 type=8\n1234:abcd type=\x1b[2J\0gone\n", 42);
    const auto run =
        test::runToEnd ({BREVANE_CLI_PATH, "udev-rule"}, {{"KELHIDCOM_DEVICE_TABLE", table}});
    EXPECT_EQ (run.status, 0);
    EXPECT_NE (run.err.find (table + ":2: bad type '\\x1b[2J\\x00gone'"), std::string::npos)
        << run.err;
    // The raw bytes must not reach the error output: an escape followed by [2J would clear the
    // reader's terminal.
    EXPECT_EQ (run.err.find ('\x1b'), std::string::npos);
    EXPECT_EQ (run.err.find ('\0'), std::string::npos);
    EXPECT_NE (run.out.find (controllerRule), std::string::npos);
}

TEST (TraceOption, PrintsEveryReportAndAnswerOfADeleteInHexInTheirOrder)
{
    test::TemporaryFolder devices;
    test::SimProcess sim (devices.path());
    ASSERT_TRUE (sim.isReady());
    const std::vector<std::pair<std::string, std::string>> environment{
        {"KELHIDCOM_DEVICE_DIR", devices.path()}, {"KELHIDCOM_BACKENDS", "virtual"}};

    const auto run = test::runToEnd ({BREVANE_CLI_PATH, "delete", "--trace"}, environment);
    EXPECT_EQ (run.status, 0) << run.err;
    // The trace goes to standard error, so the standard output is exactly the two status lines.
    EXPECT_EQ (run.out, "Deleting...\nFile deleted.\n");

    // Report and answer codes in the order they went: start, two acknowledgements, execute,
    // two results; each line the whole 64 bytes.
    std::vector<std::string> codes;
    std::istringstream in (run.err);
    for (std::string line; std::getline (in, line);)
    {
        ASSERT_TRUE (line[0] == '>' || line[0] == '<') << line;
        // A direction sign, then a space and two hex digits for each of the 64 bytes: 193
        // characters.
        ASSERT_EQ (line.size(), 1 + 64 * 3) << line;
        EXPECT_EQ (line.substr (1, 3), " 00") << line;
        // Keeps the sign and the second byte, which holds the code: a line that begins "> 00 d0"
        // becomes "> d0".
        codes.push_back (line.substr (0, 1) + line.substr (4, 3));
    }
    EXPECT_EQ (codes, (std::vector<std::string>{"> d0", "< d8", "< d8", "> d7", "< de", "< de"}));

    EXPECT_EQ (
        test::runToEnd ({BREVANE_CLI_PATH, "delete", "--trace", "extra"}, environment).status, 2);
}

} // namespace
} // namespace brevane

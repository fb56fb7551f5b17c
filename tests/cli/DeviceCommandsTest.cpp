#include "helpers/CliRun.h"
#include "helpers/Process.h"
#include "helpers/SimProcess.h"
#include "image/PictureTestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <regex>
#include <sstream>
#include <termios.h>
#include <unistd.h>

namespace brevane
{
namespace
{
using namespace std::chrono_literals;

/** Made at first use, once the framework's own statics exist: a picture encoded during static
    initialisation can run before them. */
std::string photo()
{
    return test::turnedPhotographPath().toStdString();
}

/** Runs brevane-cli with @p args against the devices of @p deviceFolder. */
test::CliRun cli (const std::string& deviceFolder, std::vector<std::string> args)
{
    return test::runCli (deviceFolder, std::move (args));
}

/** Runs brevane-cli as cli() does, but with standard error on a pseudo-terminal; what it wrote
    there arrives in err byte for byte (the terminal is raw). */
test::CliRun cliOnTerminal (const std::string& deviceFolder, std::vector<std::string> args)
{
    test::CliRun run;
    const int terminal = posix_openpt (O_RDWR | O_NOCTTY);
    if (terminal < 0 || grantpt (terminal) != 0 || unlockpt (terminal) != 0)
        return run;
    const std::string name = ptsname (terminal);
    // Held open until the end, so that the terminal keeps its settings and its last output.
    const int screen = open (name.c_str(), O_RDWR | O_NOCTTY);
    termios settings{};
    tcgetattr (screen, &settings);
    cfmakeraw (&settings);
    tcsetattr (screen, TCSANOW, &settings);
    fcntl (terminal, F_SETFL, O_NONBLOCK);

    test::TemporaryFolder scratch;
    const auto out = scratch.path() + "/out";
    std::vector<std::string> argv{"/bin/sh", "-c", "exec \"$0\" \"$@\" >" + out + " 2>" + name,
                                  BREVANE_CLI_PATH};
    argv.insert (argv.end(), args.begin(), args.end());
    test::Process process (argv, {{"KELHIDCOM_DEVICE_DIR", deviceFolder}});

    // Read while it runs, so that it never waits on a full terminal, and what is left after.
    const auto readAll = [&]
    {
        char buffer[4096];
        for (ssize_t got; (got = read (terminal, buffer, sizeof buffer)) > 0;)
            run.err.append (buffer, static_cast<std::size_t> (got));
    };
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (process.isRunning() && std::chrono::steady_clock::now() < deadline)
    {
        pollfd ready{terminal, POLLIN, 0};
        poll (&ready, 1, 100);
        readAll();
    }
    run.status = process.waitForExit (1s).value_or (-1);
    readAll();
    close (screen);
    close (terminal);

    std::ifstream in (out);
    std::stringstream s;
    s << in.rdbuf();
    run.out = s.str();
    return run;
}

/** One misbehaviour of the controller and what brevane-cli says about it. */
struct SendRow
{
    const char* name;
    std::vector<std::string> simOptions;
    int status;
    const char* out;
    const char* err;
    bool stored;
};

void PrintTo (const SendRow& row, std::ostream* os)
{
    *os << row.name;
}

class SendAgainstTheController : public testing::TestWithParam<SendRow>
{
};

// The well-behaved and each misbehaving controller; each ends within the time-out. (Answers
// during the stream are left to the state machine's own tests: whether they come while the
// tool still writes depends on how much of the stream the socket buffers.)
TEST_P (SendAgainstTheController, EndsAsTheStateMachineSays)
{
    const auto& row = GetParam();
    test::TemporaryFolder devices;
    test::SimProcess sim (devices.path(), row.simOptions);
    ASSERT_TRUE (sim.isReady());

    const auto run = cli (devices.path(), {"send", photo()});
    EXPECT_EQ (run.status, row.status);
    EXPECT_EQ (run.out, row.out);
    EXPECT_EQ (run.err, row.err);
    EXPECT_EQ (std::filesystem::exists (sim.storedPicture()), row.stored);
}

const char* const transferring = "Transferring image...\n";

INSTANTIATE_TEST_SUITE_P (
    Misbehaviours, SendAgainstTheController,
    testing::Values (
        SendRow{"good", {}, 0, "Transferring image...\nTransfer success.\n", "", true},
        SendRow{"errors", {"--fail-transfer"}, 1, transferring, "Transfer failed.\n", false},
        SendRow{"firstError", {"--fail-first"}, 1, transferring, "Transfer failed.\n", true},
        SendRow{"answers63",
                {"--answer-size", "63"},
                0,
                "Transferring image...\nTransfer success.\n",
                "",
                true},
        SendRow{"answers62", {"--answer-size", "62"}, 1, transferring, "Transfer failed.\n", false},
        SendRow{"oneAck", {"--drop-acks", "1"}, 1, transferring, "Transfer failed.\n", false},
        SendRow{"silent", {"--silent"}, 1, transferring, "Transfer failed.\n", false},
        SendRow{
            "vanishes", {"--vanish-after", "100"}, 1, transferring, "Transfer failed.\n", false}),
    [] (const auto& row) { return std::string (row.param.name); });

TEST (DeviceCommands, DeleteAskedOfTheControllerAndRefusedByIt)
{
    test::TemporaryFolder devices;
    {
        test::SimProcess sim (devices.path());
        ASSERT_TRUE (sim.isReady());
        ASSERT_EQ (cli (devices.path(), {"send", photo()}).status, 0);
        const auto run = cli (devices.path(), {"delete"});
        EXPECT_EQ (run.status, 0);
        EXPECT_EQ (run.out, "Deleting...\nFile deleted.\n");
        EXPECT_FALSE (std::filesystem::exists (sim.storedPicture()));
    }
    test::SimProcess failing (devices.path(), {"--fail-delete"});
    ASSERT_TRUE (failing.isReady());
    const auto run = cli (devices.path(), {"delete"});
    EXPECT_EQ (run.status, 1);
    EXPECT_EQ (run.out, "Deleting...\n");
    EXPECT_EQ (run.err, "Delete failed.\n");
}

TEST (DeviceCommands, WithoutAControllerFailAtOnce)
{
    test::TemporaryFolder devices;
    auto run = cli (devices.path(), {"send", photo()});
    EXPECT_EQ (run.status, 1);
    EXPECT_EQ (run.out, "");
    EXPECT_EQ (run.err, "Transfer failed.\n");

    run = cli (devices.path(), {"delete", "--device", "3"});
    EXPECT_EQ (run.status, 1);
    EXPECT_EQ (run.err, "Delete failed.\n");

    run = cli (devices.path(), {"send", "picture.txt"});
    EXPECT_EQ (run.status, 3);
    EXPECT_EQ (run.err,
               "Error :\nUnsupported file format.\n\nSupported formats:\nBMP, JPG, PNG, GIF.\n");

    EXPECT_EQ (cli (devices.path(), {"send"}).status, 2);
    EXPECT_EQ (cli (devices.path(), {"delete", "--device"}).status, 2);
}

// On a terminal, send shows its progress on one line that it redraws in place (carriage returns,
// never a line feed) and blanks out before the status text; what is left once the line is
// cleared, the standard output and the exit status are those of the same run without a terminal.
TEST (DeviceCommands, SendShowsItsProgressOnATerminalAndClearsIt)
{
    for (const auto& simOptions :
         {std::vector<std::string>{}, std::vector<std::string>{"--vanish-after", "100"}})
    {
        SCOPED_TRACE (simOptions.empty() ? "good controller" : "controller vanishes");
        test::TemporaryFolder devices;
        test::CliRun plain, shown;
        {
            test::SimProcess sim (devices.path(), simOptions);
            ASSERT_TRUE (sim.isReady());
            plain = cli (devices.path(), {"send", photo()});
        }
        {
            test::SimProcess sim (devices.path(), simOptions);
            ASSERT_TRUE (sim.isReady());
            shown = cliOnTerminal (devices.path(), {"send", photo()});
        }
        EXPECT_EQ (plain.err.find ('\r'), std::string::npos) << "progress without a terminal";
        EXPECT_EQ (shown.status, plain.status);
        EXPECT_EQ (shown.out, plain.out);

        const auto cleared = shown.err.rfind ('\r');
        ASSERT_NE (cleared, std::string::npos) << "no progress line: " << shown.err;
        EXPECT_EQ (shown.err.substr (cleared + 1), plain.err);
        const auto drawing = shown.err.substr (0, cleared);
        EXPECT_EQ (drawing.find ('\n'), std::string::npos) << drawing;
        const auto lastLine = drawing.substr (drawing.rfind ('\r') + 1);
        EXPECT_EQ (lastLine.find_first_not_of (' '), std::string::npos)
            << "not cleared: '" << lastLine << "'";
        EXPECT_TRUE (std::regex_search (
            drawing, std::regex ("\r *[0-9]+%  [0-9]+/[1-9][0-9]* reports  [0-9]+\\.[0-9] s")))
            << drawing;
    }
}

TEST (DeviceCommands, SentPictureIsExactlyTheConvertedOne)
{
    test::TemporaryFolder devices, scratch;
    test::SimProcess sim (devices.path(), {"--pace-us", "0"});
    ASSERT_TRUE (sim.isReady());
    const auto converted = scratch.path() + "/converted.jpg";
    ASSERT_EQ (cli (devices.path(), {"convert", photo(), "-o", converted}).status, 0);
    ASSERT_EQ (cli (devices.path(), {"send", "--device", "0", photo()}).status, 0);
    EXPECT_EQ (test::fileBytes (sim.storedPicture()), test::fileBytes (converted));
}

} // namespace
} // namespace brevane

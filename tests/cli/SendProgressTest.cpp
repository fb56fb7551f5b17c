// brevane-cli send with its standard error on a terminal. (Not run against brevane-cli.exe under
// Wine: its wrapper passes the output on through files, so the program never sees a terminal.)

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

std::string photo()
{
    return test::turnedPhotographPath().toStdString();
}

/** Runs brevane-cli as test::runCli() does, but with standard error on a pseudo-terminal; what
    it wrote there arrives in err byte for byte (the terminal is raw). */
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
            plain = test::runCli (devices.path(), {"send", photo()});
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

} // namespace
} // namespace brevane

// The program on Linux: signals, the X display, the framework's main with its arguments.
#include "SimSystem.h"

#include <juce_events/juce_events.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace brevane::sim::system
{

const HelpTexts helpTexts = {
    "A virtual Tarvik controller (device type 8) for the kelhidcom library: it listens on\n"
    "D/8-LABEL.sock, where D is $KELHIDCOM_DEVICE_DIR, else $XDG_RUNTIME_DIR/kelhidcom, else\n"
    "/tmp/kelhidcom-UID, checks every report, stores the pictures it receives and answers\n"
    "like the controller.\n",
    "  --state-dir DIR            where the picture is kept across runs (default\n"
    "                             $XDG_STATE_HOME/tarvik-sim, else ~/.local/state/tarvik-sim);\n"
    "                             give each of several controllers its own\n",
    "  --headless                 no window; runs until SIGTERM or SIGINT\n"};

namespace
{
// The type that a signal handler may write and the program read without tearing.
volatile std::sig_atomic_t stopSignalled = 0;
int signalPipe[2] = {-1, -1};

// Limited to what is allowed inside a signal handler. The flag is set before the byte is written,
// so whoever the pipe wakes finds it already set.
void onStopSignal (int)
{
    stopSignalled = 1;
    const char note = 1;
    [[maybe_unused]] const auto written = write (signalPipe[1], &note, 1);
}
} // namespace

void useStartingConsole() {} // a terminal's streams are the program's own

std::string catchStopRequests()
{
    // The pipe is made once, even if this is called again, and before the handlers that write to
    // it are installed. Being non-blocking, a full pipe cannot hang the handler.
    if (signalPipe[0] < 0 && pipe2 (signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return std::string ("cannot make a pipe: ") + std::strerror (errno);

    // Also after the framework's own handler for SIGINT, which would only stop its loop.
    struct sigaction action
    {
    };
    action.sa_handler = onStopSignal;
    sigemptyset (&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction (SIGTERM, &action, nullptr);
    sigaction (SIGINT, &action, nullptr);
    return {};
}

bool stopRequested()
{
    return stopSignalled != 0;
}

// The byte is never read, so a signal that arrives between the flag's test and the poll still ends
// the wait: the pipe is already readable. A poll interrupted by another signal just leads to a new
// test.
void waitForStopRequest()
{
    pollfd signalled{signalPipe[0], POLLIN, 0};
    while (stopSignalled == 0)
        poll (&signalled, 1, -1);
}

void stoppedCleanly() {}

std::string displayProblem()
{
    const auto* display = std::getenv ("DISPLAY");
    // An empty value counts as unset. Only the variable is examined; no connection is tried.
    if (display == nullptr || display[0] == '\0')
        return "no display (DISPLAY is not set)";
    return {};
}

int runWindowed (int argc, char** argv)
{
    return juce::JUCEApplicationBase::main (argc, const_cast<const char**> (argv));
}

} // namespace brevane::sim::system

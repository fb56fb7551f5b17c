// The program on Windows: the console's control events, the framework's main.
#include "SimSystem.h"

#include "WindowsText.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <cstdio>

namespace brevane::sim::system
{

const HelpTexts helpTexts = {
    "A virtual Tarvik controller (device type 8) for the kelhidcom library: it serves the\n"
    "message-mode named pipe \\\\.\\pipe\\kelhidcom-USER-8-LABEL-PID, named in the marker file\n"
    "D\\8-LABEL.pipe, where D is %KELHIDCOM_DEVICE_DIR%, else\n"
    "%LOCALAPPDATA%\\kelhidcom\\devices; it checks every report, stores the pictures it\n"
    "receives and answers like the controller.\n",
    "  --state-dir DIR            where the picture is kept across runs (default\n"
    "                             %LOCALAPPDATA%\\tarvik-sim); give each of several\n"
    "                             controllers its own\n",
    "  --headless                 no window; runs until Ctrl+C or Ctrl+Break\n"};

namespace
{
std::atomic<bool> stopAsked{false};
HANDLE stopEvent = nullptr;      // set on a stop request
HANDLE cleanedUpEvent = nullptr; // set once the program has cleaned up

// The system calls this on a thread of its own. Ctrl+C and Ctrl+Break leave the ending to the
// program; after a console's close, logoff or shutdown the system ends the process as soon as
// this returns, so it waits (within the system's grace of 5 s) for the program to clean up.
BOOL WINAPI onConsoleControl (DWORD event)
{
    stopAsked = true;
    SetEvent (stopEvent);
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT)
        WaitForSingleObject (cleanedUpEvent, 4000);
    return TRUE;
}

bool hasStream (DWORD which)
{
    const auto stream = GetStdHandle (which);
    return stream != nullptr && stream != INVALID_HANDLE_VALUE &&
           GetFileType (stream) != FILE_TYPE_UNKNOWN;
}
} // namespace

void useStartingConsole()
{
    // A program for the desktop gets the streams its starter handed over (a file, a pipe), and
    // none when started from a console window; then it writes to that console, as a console
    // program would. From Explorer or the Start menu there is none, and no window opens.
    if (hasStream (STD_OUTPUT_HANDLE) && hasStream (STD_ERROR_HANDLE))
        return;
    if (!AttachConsole (ATTACH_PARENT_PROCESS))
        return;
    if (!hasStream (STD_OUTPUT_HANDLE))
        std::freopen ("CONOUT$", "w", stdout);
    if (!hasStream (STD_ERROR_HANDLE))
        std::freopen ("CONOUT$", "w", stderr);
}

std::string catchStopRequests()
{
    if (stopEvent != nullptr)
        return {};
    stopEvent = CreateEventW (nullptr, TRUE, FALSE, nullptr);
    cleanedUpEvent = CreateEventW (nullptr, TRUE, FALSE, nullptr);
    if (stopEvent == nullptr || cleanedUpEvent == nullptr)
        return windows::systemError ("cannot make an event");
    // A program started in a new process group has Ctrl+C turned off: it is the user's way here.
    SetConsoleCtrlHandler (nullptr, FALSE);
    if (!SetConsoleCtrlHandler (onConsoleControl, TRUE))
        return windows::systemError ("cannot catch Ctrl+C");
    return {};
}

bool stopRequested()
{
    return stopAsked;
}

void waitForStopRequest()
{
    WaitForSingleObject (stopEvent, INFINITE);
}

void stoppedCleanly()
{
    if (cleanedUpEvent != nullptr)
        SetEvent (cleanedUpEvent);
}

std::string displayProblem()
{
    return {}; // the desktop is there; the framework says when it cannot show a window
}

int runWindowed (int, char**)
{
    return juce::JUCEApplicationBase::main();
}

} // namespace brevane::sim::system

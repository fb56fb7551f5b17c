#pragma once

#include <string>

// What the program itself does differently on each system: linux/SimSystem.cpp and
// windows/SimSystem.cpp. The transport, the device directory and the state folder have seams of
// their own.
namespace brevane::sim::system
{

/** The parts of the help text that name the system's places and ways. */
struct HelpTexts
{
    const char* where;    // the paragraph on where the controller is found
    const char* stateDir; // the --state-dir lines
    const char* headless; // the --headless line
};
extern const HelpTexts helpTexts;

/** Gives the standard streams a place where the program has none: on Windows, where the program
    is built for the desktop and so opens no console window of its own, the console it was
    started from, if any. Call first. */
void useStartingConsole();

/** From now on, the user's stop requests (SIGINT and SIGTERM; Ctrl+C and the console's close)
    set stopRequested() instead of ending the program, so that it ends the ordinary way and its
    endpoint goes with it. @return an empty string, else why they cannot be caught. */
std::string catchStopRequests();

bool stopRequested();

/** Blocks until the user asks the program to stop. */
void waitForStopRequest();

/** Tells the system that the program has finished its cleaning up after a stop request (the
    console's close waits for this before it ends the process). */
void stoppedCleanly();

/** @return an empty string when windows can be shown, else why not. */
std::string displayProblem();

/** Runs the framework's application (whose createInstance is set) to its end.
    @return its status. */
int runWindowed (int argc, char** argv);

} // namespace brevane::sim::system

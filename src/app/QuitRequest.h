#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace brevane
{

class InstanceGuard;

/** Turns the outside ways of asking the tool to quit into calls on the message thread: on
    Linux, quit requests that reach the guard's endpoint, and SIGTERM, SIGINT and SIGHUP; on
    Windows, the quit request message posted to any of the program's top-level windows.
    Exists once, for as long as the application runs. */
class QuitRequestWatcher final
{
public:
    /** @p onRequest runs on the message thread with the request's message number
        (quitRequestMessage for the signals). */
    QuitRequestWatcher (InstanceGuard& guard, std::function<void (int)> onRequest);
    ~QuitRequestWatcher();

private:
    InstanceGuard& guard;
    std::function<void (int)> onRequest;
    int signalPipe[2]{-1, -1};

    JUCE_DECLARE_NON_COPYABLE (QuitRequestWatcher)
};

/** Hands a quit request that reached the top-level window @p window on to the main window:
    the main window takes it as command message quitRequestCommand; any other window of the
    program passes it to the main window, found by its title. Other message numbers are
    ignored. Message thread only. */
void deliverQuitRequest (juce::Component& window, int message);

/** The program's main window, found among the desktop's windows by its title; null if none. */
juce::Component* findTopLevelWindow (const juce::String& title);

} // namespace brevane

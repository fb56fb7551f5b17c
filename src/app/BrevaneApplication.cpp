/*
 * Starts and ends the desktop program around three objects: the guard that lets one copy run, the
 * watcher for outside requests, and the main window. They are made in that order and destroyed in
 * reverse, since the watcher uses the guard and its callback uses the window. Outside quit
 * requests travel as command messages through the window to the main component, while the close
 * button quits directly.
 */
#include "app/BrevaneApplication.h"

#include "app/QuitRequest.h"
#include "app/RepaintPump.h"
#include "app/Settings.h"
#include "app/WindowCloser.h"
#include "instance/InstanceGuard.h"
#include "text/AppConstants.h"
#include "ui/MainComponent.h"

#include <iostream>

namespace brevane
{

ShellServices desktopShellServices()
{
    return {settingsOptions(), [] (const juce::String& title) { closeWindowsTitled (title); },
            [] (const juce::String& text)
            {
                juce::AccessibilityHandler::postAnnouncement (
                    text, juce::AccessibilityHandler::AnnouncementPriority::high);
            }};
}

BrevaneApplication::BrevaneApplication() = default;
// Defaulted here because the header only declares the guard and watcher types, and their
// unique_ptr members need the full types to destroy them.
BrevaneApplication::~BrevaneApplication() = default;

const juce::String BrevaneApplication::getApplicationName()
{
    return AppConstants::applicationName;
}

const juce::String BrevaneApplication::getApplicationVersion()
{
    return AppConstants::versionNumber;
}

bool BrevaneApplication::moreThanOneInstanceAllowed()
{
    return true; // the framework's own detection is replaced by the guard below
}

void BrevaneApplication::initialise (const juce::String&)
{
    // Comes first, so that a second copy ends before it opens a window or listens for requests.
    instanceMutex = std::make_unique<InstanceGuard> (AppConstants::applicationName);
    if (!instanceMutex->isHeld())
    {
        // Another copy runs: the user sees that one come forward, and this one ends quietly.
        InstanceGuard::bringForward (AppConstants::applicationName);
        quit();
        return;
    }

    if (juce::Desktop::getInstance().getDisplays().displays.isEmpty())
    {
        std::cerr << "Brevane needs a graphical display (X11); none was found.\n";
        // Gives the process exit code 1, so a starter can tell this from a normal end.
        setApplicationReturnValue (1);
        quit();
        return;
    }

    quitRequestWatcher = std::make_unique<QuitRequestWatcher> (
        *instanceMutex,
        [this] (int message)
        {
            // The watcher exists before the window does, so a request can find mainWindow null. It
            // then falls through to the search by title, and deliverQuitRequest ignores every
            // number but the quit request's.
            if (message == bringForwardMessage && mainWindow != nullptr)
                mainWindow->bringForward();
            else if (auto* window = findTopLevelWindow (AppConstants::applicationName))
                deliverQuitRequest (*window, message);
        });

    provideVerticalBlank();
    mainWindow = std::make_unique<MainWindow> (AppConstants::applicationName);
}

// Also runs after an early quit() in initialise, when some of these are still null; reset() does
// nothing then.
void BrevaneApplication::shutdown()
{
    mainWindow.reset();
    quitRequestWatcher.reset();
    instanceMutex.reset();
}

void BrevaneApplication::anotherInstanceStarted (const juce::String&) {}

void BrevaneApplication::systemRequestedQuit()
{
    quit();
}

//==============================================================================
BrevaneApplication::MainWindow::MainWindow (const juce::String& name)
    : DocumentWindow (name, juce::Colour (0xff323232),
                      DocumentWindow::minimiseButton | DocumentWindow::closeButton, true)
{
    setUsingNativeTitleBar (false);
    setTitle (name);
    // The window hands the focus to its first control that takes it (Open), when it is shown
    // and whenever it becomes active again with no control of its own focused.
    setWantsKeyboardFocus (false);
    mainComponent = new MainComponent (desktopShellServices());
    // The window takes its size from the content here, which is why the next line can centre it
    // with its own width and height.
    setContentOwned (mainComponent, true);
    centreWithSize (getWidth(), getHeight());
    setVisible (true);
    grabKeyboardFocus();
}

void BrevaneApplication::MainWindow::bringForward()
{
    setMinimised (false);
    toFront (true);
    // Comes after toFront, so that an open dialog ends up above the main window and not behind it.
    juce::ModalComponentManager::getInstance()->bringModalComponentsToFront();
}

void BrevaneApplication::MainWindow::closeButtonPressed()
{
    JUCEApplication::getInstance()->systemRequestedQuit();
}

// Passes on the command that deliverQuitRequest posts to this window. It is posted again, so the
// main component handles it in a later turn of the message loop.
void BrevaneApplication::MainWindow::handleCommandMessage (int commandId)
{
    if (mainComponent != nullptr)
        mainComponent->postCommandMessage (commandId);
}

} // namespace brevane

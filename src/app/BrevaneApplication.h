#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace brevane
{

class InstanceGuard;
class MainComponent;
class QuitRequestWatcher;
struct ShellServices;

/** What the shell gives the main component: the settings file's place (Settings.h), and the
    closing of other processes' windows (WindowCloser.h). */
ShellServices desktopShellServices();

/** The application object: one copy per user, one main window, and the outside ways to quit. */
class BrevaneApplication final : public juce::JUCEApplication
{
public:
    BrevaneApplication();
    ~BrevaneApplication() override;

    //==============================================================================
    const juce::String getApplicationName() override;
    const juce::String getApplicationVersion() override;
    bool moreThanOneInstanceAllowed() override;
    void initialise (const juce::String& commandLine) override;
    void shutdown() override;
    void anotherInstanceStarted (const juce::String& commandLine) override;
    void systemRequestedQuit() override;

    //==============================================================================
    class MainWindow final : public juce::DocumentWindow
    {
    public:
        explicit MainWindow (const juce::String& name);

        void closeButtonPressed() override;
        void handleCommandMessage (int commandId) override;

        /** Restores the window if minimised, raises it and gives it the focus (to the
            confirmation, while that is open). */
        void bringForward();

    private:
        MainComponent* mainComponent = nullptr; // owned through setContentOwned

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainWindow)
    };

private:
    std::unique_ptr<MainWindow> mainWindow;
    std::unique_ptr<InstanceGuard> instanceMutex;
    std::unique_ptr<QuitRequestWatcher> quitRequestWatcher;
};

} // namespace brevane

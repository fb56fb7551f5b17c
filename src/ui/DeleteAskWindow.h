#pragma once

#include "ui/MainComponent.h"

#include <functional>

namespace brevane
{

/** The small window that asks before the controller's picture is deleted. Its children are
    fields of the main component; the window itself only refuses to be closed by the system,
    so that it can be left only through its two buttons (Escape is Cancel) or the quit request.
    It takes no keyboard focus itself: the focus goes to its buttons. */
class MainComponent::DeleteAskWindow final : public juce::DocumentWindow
{
public:
    static constexpr int width = 400;
    static constexpr int height = 150;

    DeleteAskWindow();

    void closeButtonPressed() override {}
    void handleCommandMessage (int commandId) override;
    bool keyPressed (const juce::KeyPress& key) override;
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

    /** Centres the window over @p mainWindow (screen coordinates), shows it and makes it
        modal. */
    void showOver (juce::Component& mainWindow);

    /** Hides the window and ends its modal state with result 0. */
    void dismiss();

    /** Called when a quit request reaches this window: the main component decides. */
    std::function<void()> onQuitRequest;

    /** Called on Escape, which answers Cancel. */
    std::function<void()> onEscape;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DeleteAskWindow)
};

} // namespace brevane

#include "ui/DeleteAskWindow.h"

#include "text/AppConstants.h"

namespace brevane
{

MainComponent::DeleteAskWindow::DeleteAskWindow()
    : DocumentWindow ({}, juce::Colour (0xff323232), 0, true)
{
    centreWithSize (width, height);
    setWantsKeyboardFocus (false);
    setTitle (AppConstants::deleteQuestionText); // for a screen reader; the title bar stays empty
}

bool MainComponent::DeleteAskWindow::keyPressed (const juce::KeyPress& key)
{
    if (!key.isKeyCode (juce::KeyPress::escapeKey) || !onEscape)
        return DocumentWindow::keyPressed (key);
    onEscape();
    return true;
}

std::unique_ptr<juce::AccessibilityHandler>
MainComponent::DeleteAskWindow::createAccessibilityHandler()
{
    return std::make_unique<juce::AccessibilityHandler> (*this,
                                                         juce::AccessibilityRole::dialogWindow);
}

void MainComponent::DeleteAskWindow::handleCommandMessage (int commandId)
{
    if (commandId == quitRequestCommand && onQuitRequest)
        onQuitRequest();
}

void MainComponent::DeleteAskWindow::showOver (juce::Component& mainWindow)
{
    const auto main = mainWindow.getScreenBounds();
    setTopLeftPosition (main.getX() + (main.getWidth() / 2 - getWidth() / 2),
                        main.getY() + (main.getHeight() / 2 - getHeight() / 2));
    setVisible (true);
    enterModalState (true, nullptr, false);
}

void MainComponent::DeleteAskWindow::dismiss()
{
    setVisible (false);
    exitModalState (0);
}

} // namespace brevane

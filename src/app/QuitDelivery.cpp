// How a quit request that reached one of the program's windows travels to the main component;
// the same on every system.
#include "app/QuitRequest.h"

#include "text/AppConstants.h"

namespace brevane
{

juce::Component* findTopLevelWindow (const juce::String& title)
{
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* c = desktop.getComponent (i); c != nullptr && c->getName() == title)
            return c;
    return nullptr;
}

void deliverQuitRequest (juce::Component& window, int message)
{
    if (message != quitRequestMessage)
        return;

    if (window.getTopLevelComponent()->getName() == AppConstants::applicationName)
        window.getTopLevelComponent()->postCommandMessage (quitRequestCommand);
    else if (auto* mainWindow = findTopLevelWindow (AppConstants::applicationName))
        mainWindow->postCommandMessage (quitRequestCommand);
}

} // namespace brevane

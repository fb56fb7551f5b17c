#pragma once

#include "DeviceServer.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace brevane::sim
{

/** The controller's face: the 240 x 240 virtual screen with the stored picture, what the
    controller has seen and said, and a button that unplugs it and plugs it in again. */
class SimComponent final : public juce::Component, private juce::Timer
{
public:
    /** @p device must outlive the component. */
    SimComponent (DeviceServer& device, juce::String picturePath);
    ~SimComponent() override;

    //==============================================================================
    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    void timerCallback() override;
    void refresh();
    juce::Rectangle<int> screenArea() const;

    DeviceServer& device;
    const juce::String picturePath;
    DeviceServer::Status shown;
    bool shownOnce = false;
    juce::TextButton plugButton;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SimComponent)
};

/** The one window, titled "Tarvik (virtual controller)"; closing it ends the program. */
class SimWindow final : public juce::DocumentWindow
{
public:
    SimWindow (DeviceServer& device, const juce::String& picturePath);

    void closeButtonPressed() override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SimWindow)
};

} // namespace brevane::sim

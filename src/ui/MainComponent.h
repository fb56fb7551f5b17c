#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace brevane
{

/** The one component inside the main window: the face of the tool and the owner of
    everything it does. */
class MainComponent final : public juce::Component, public juce::Button::Listener
{
public:
    //==============================================================================
    MainComponent();
    ~MainComponent() override;

    //==============================================================================
    void paint (juce::Graphics&) override;
    void resized() override;
    void handleCommandMessage (int commandId) override;
    void buttonClicked (juce::Button*) override;

    //==============================================================================
    /** Closes whatever would hold the quit back (an open file dialog, the delete
        confirmation window), then asks the application to quit. */
    void closeForQuitRequest();

private:
    //==============================================================================
    std::unique_ptr<juce::ImageComponent> preview_image;
    int deviceImageSize = 240;
    float scaleStep = 0.7f;
    bool deviceConnected = false;

    std::unique_ptr<juce::Viewport> image_view;
    std::unique_ptr<juce::Label> image_frame_label;
    std::unique_ptr<juce::Label> version_label;
    std::unique_ptr<juce::Label> copyright_label;
    std::unique_ptr<juce::GroupComponent> to_hardware_group;
    std::unique_ptr<juce::TextButton> transfer_button;
    std::unique_ptr<juce::TextButton> delete_button;
    std::unique_ptr<juce::TextButton> file_open_button;
    std::unique_ptr<juce::Label> report_label;
    std::unique_ptr<juce::Label> logo_back_label;
    std::unique_ptr<juce::ImageButton> logo;

    //==============================================================================
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainComponent)
};

} // namespace brevane

#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace brevane
{

/** The picture frame as one control: it lies over the preview and its prompt, draws nothing
    itself, takes the keyboard focus (by Tab or a click) while a picture is loaded, and tells a
    screen reader what it shows. */
class PictureFrame final : public juce::Component
{
public:
    static const juce::String accessibleTitle;

    PictureFrame();

    /** Says what the frame shows, as its accessible description: empty while no picture is
        loaded, and the frame takes the focus only while one is. */
    void showing (const juce::String& description);

    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PictureFrame)
};

/** The status line: a label whose text a screen reader reads as the tool's status. */
class StatusLine final : public juce::Label
{
public:
    static const juce::String accessibleTitle;

    explicit StatusLine (const juce::String& name);

    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;
};

} // namespace brevane

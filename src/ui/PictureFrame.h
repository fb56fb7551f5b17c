#pragma once

#include "image/geometry/Framing.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace brevane
{

/** A change of the framing the picture frame asks for: the next framing from the one in force
    and the size of the framed picture (after every turn). */
using FramingStep = std::function<Framing (const Framing&, juce::Point<int> framedSize)>;

/** The picture frame as one control: it lies over the preview and its prompt, draws nothing
    itself, takes the keyboard focus (by Tab or a click) while a picture is loaded, and tells a
    screen reader what it shows. Its wheel, drags, double-clicks and keys choose the framing:
    each becomes a step handed to onStep, which alone knows whether a step may be taken now. */
class PictureFrame final : public juce::Component, public juce::SettableTooltipClient
{
public:
    static const juce::String accessibleTitle;

    PictureFrame();

    /** Says what the frame shows, as its accessible description (empty while no picture is
        loaded, and the frame takes the focus only while one is), and as its tooltip @p options,
        the brevane-cli options of the framing in force. */
    void showing (const juce::String& description, const juce::String& options = {});

    std::function<void (const FramingStep&)> onStep;

    bool keyPressed (const juce::KeyPress&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;

    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

private:
    void take (const FramingStep& step);

    juce::Point<float> dragFrom; // where the pointer was at the last drag step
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

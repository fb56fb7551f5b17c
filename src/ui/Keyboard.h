#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace brevane
{

/** Marks the control that has the keyboard focus with an outline just outside it, while that
    control lies inside the component that the mark is a child of. The mark is a component of
    its own, drawn over its siblings and blind to the mouse, so the controls keep the
    look-and-feel's own drawing. */
class FocusMark final : public juce::Component,
                        private juce::FocusChangeListener,
                        private juce::ComponentListener
{
public:
    static constexpr int thickness = 2;
    static const juce::Colour colour;

    FocusMark();
    ~FocusMark() override;

    void paint (juce::Graphics&) override;

    /** The control marked now; null while the mark is hidden. */
    juce::Component* marked() const noexcept { return target.getComponent(); }

private:
    void globalFocusChanged (juce::Component*) override;
    void componentMovedOrResized (juce::Component&, bool, bool) override;
    void componentVisibilityChanged (juce::Component&) override;
    void parentHierarchyChanged() override;

    /** Moves the mark to the focused control, or hides it when none of ours has the focus. */
    void follow();
    void watch (juce::Component* control);

    juce::Component::SafePointer<juce::Component> target;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FocusMark)
};

/** Presses the button it listens to on Space, as the framework's buttons do on Return. */
class SpacePresses final : public juce::KeyListener
{
public:
    bool keyPressed (const juce::KeyPress& key, juce::Component* origin) override;
};

} // namespace brevane

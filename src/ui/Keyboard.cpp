#include "ui/Keyboard.h"

namespace brevane
{

// Amber: far from the window's dark grey, the buttons' light grey and the picture frame's blue.
const juce::Colour FocusMark::colour{0xffffb000};

FocusMark::FocusMark()
    : Component ("focus mark")
{
    setInterceptsMouseClicks (false, false);
    setAccessible (false);
    setVisible (false);
    juce::Desktop::getInstance().addFocusChangeListener (this);
}

FocusMark::~FocusMark()
{
    juce::Desktop::getInstance().removeFocusChangeListener (this);
    watch (nullptr);
}

void FocusMark::paint (juce::Graphics& g)
{
    g.setColour (colour);
    g.drawRect (getLocalBounds(), thickness);
}

void FocusMark::globalFocusChanged (juce::Component*)
{
    follow();
}

void FocusMark::componentMovedOrResized (juce::Component&, bool, bool)
{
    follow();
}

void FocusMark::componentVisibilityChanged (juce::Component&)
{
    follow();
}

void FocusMark::parentHierarchyChanged()
{
    follow();
}

void FocusMark::follow()
{
    auto* parent = getParentComponent();
    auto* focused = juce::Component::getCurrentlyFocusedComponent();
    if (parent == nullptr || focused == nullptr || focused == this ||
        !parent->isParentOf (focused) || !focused->isShowing())
    {
        watch (nullptr);
        setVisible (false);
        return;
    }

    watch (focused);
    setBounds (parent->getLocalArea (focused->getParentComponent(), focused->getBounds())
                   .expanded (thickness));
    setVisible (true);
    toFront (false);
}

void FocusMark::watch (juce::Component* control)
{
    if (target.getComponent() == control)
        return;
    if (auto* old = target.getComponent())
        old->removeComponentListener (this);
    target = control;
    if (control != nullptr)
        control->addComponentListener (this);
}

bool SpacePresses::keyPressed (const juce::KeyPress& key, juce::Component* origin)
{
    auto* button = dynamic_cast<juce::Button*> (origin);
    if (button == nullptr || !key.isKeyCode (juce::KeyPress::spaceKey) || !button->isEnabled())
        return false;
    button->triggerClick();
    return true;
}

} // namespace brevane

/*
 * Turns keys, wheel notches, drags and double clicks into framing steps: functions that take a
 * framing and a size and return the next framing. A handler works out only the change, as a factor
 * or as fractions of the frame, and take() passes the step to onStep, so the framing itself is not
 * kept here. A drag relies on mouseDown having set its start point. showing() decides whether the
 * keyboard can reach the frame at all. The accessibility classes give the frame and the status
 * line fixed titles, while the part that varies is read from the component.
 */
#include "ui/PictureFrame.h"

namespace brevane
{
namespace
{
/** The text of an element that the user reads but cannot change. */
class ReadOnlyText final : public juce::AccessibilityTextValueInterface
{
public:
    // Keeps a function rather than a string, so each query reads the text as it is then. Whatever
    // the function captures must outlive this object.
    explicit ReadOnlyText (std::function<juce::String()> textOf)
        : text (std::move (textOf))
    {
    }

    bool isReadOnly() const override { return true; }
    juce::String getCurrentValueAsString() const override { return text(); }
    void setValueAsString (const juce::String&) override {}

private:
    std::function<juce::String()> text;
};

/** An element with a fixed title, whatever the component's name or text. */
class TitledHandler final : public juce::AccessibilityHandler
{
public:
    // The extras are moved because they own their interfaces; the empty braces mean that no
    // accessibility actions are offered.
    TitledHandler (juce::Component& owner, juce::AccessibilityRole kind, juce::String title,
                   juce::AccessibilityHandler::Interfaces extras = {})
        : AccessibilityHandler (owner, kind, {}, std::move (extras))
        , fixedTitle (std::move (title))
    {
    }

    juce::String getTitle() const override { return fixedTitle; }

private:
    juce::String fixedTitle;
};
} // namespace

const juce::String PictureFrame::accessibleTitle = "Picture for the controller";

PictureFrame::PictureFrame()
    : Component ("picture frame")
{
    setWantsKeyboardFocus (false);
}

void PictureFrame::showing (const juce::String& description, const juce::String& options)
{
    setDescription (description);
    setTooltip (options);
    // The description doubles as the switch for keyboard focus: an empty one takes the frame out
    // of reach of the keys.
    setWantsKeyboardFocus (description.isNotEmpty());
}

void PictureFrame::take (const FramingStep& step)
{
    // Calling an empty std::function would throw, so without a receiver the step is dropped.
    if (onStep)
        onStep (step);
}

// Returns true for a key that maps to a step, which stops it from travelling on to the parents,
// even if the step then changes nothing.
bool PictureFrame::keyPressed (const juce::KeyPress& key)
{
    const auto modifiers = key.getModifiers();
    if (modifiers.isCtrlDown() || modifiers.isAltDown() || modifiers.isCommandDown())
        return false; // the system's and the framework's shortcuts stay theirs
    const bool shift = modifiers.isShiftDown();
    const int code = key.getKeyCode();
    // The typed character depends on layout and Shift, the code on the key. Plus and minus are
    // looked for in both, since + needs Shift on some layouts.
    const auto typed = key.getTextCharacter();
    const auto letter =
        juce::CharacterFunctions::toUpperCase (static_cast<juce::juce_wchar> (code));

    // The factor is captured by value, so the step stays valid after this method returns. The
    // point {0.5, 0.5} is the centre of the frame.
    auto zoomBy = [] (double factor)
    {
        return [factor] (const Framing& f, juce::Point<int> size) {
            return zoomedAbout (f, size, factor, {0.5, 0.5});
        };
    };
    // An arrow moves the visible square by an eighth of its side, with Shift by a screen pixel.
    const double move = shift ? 1.0 / std::max (1, getWidth()) : 1.0 / 8.0;
    // In a frame 240 pixels wide, a plain arrow gives 0.125, or 30 pixels, and Shift gives 1/240.
    // The lower bound of 1 avoids dividing by zero while the frame has no width.
    auto moveBy = [] (juce::Point<double> fractions)
    {
        return [fractions] (const Framing& f, juce::Point<int> size)
        { return movedBy (f, size, fractions); };
    };

    FramingStep step;
    if (letter == 'F')
        step = [] (const Framing& f, juce::Point<int>) { return fitFillExchanged (f); };
    else if (typed == '+' || code == '+' || code == '=' || code == juce::KeyPress::numberPadAdd)
        step = zoomBy (Framing::zoomStep);
    else if (typed == '-' || code == '-' || code == juce::KeyPress::numberPadSubtract)
        step = zoomBy (1.0 / Framing::zoomStep);
    else if (code == juce::KeyPress::leftKey)
        step = moveBy ({-move, 0.0});
    else if (code == juce::KeyPress::rightKey)
        step = moveBy ({move, 0.0});
    else if (code == juce::KeyPress::upKey)
        step = moveBy ({0.0, -move});
    else if (code == juce::KeyPress::downKey)
        step = moveBy ({0.0, move});
    else if (letter == 'R')
        step = [clockwise = !shift] (const Framing& f, juce::Point<int> size)
        { return turnedQuarter (f, size, clockwise); };
    else if (letter == 'M')
        step = [] (const Framing& f, juce::Point<int> size) { return mirroredFraming (f, size); };
    else if ((code == '0' && !shift) || code == juce::KeyPress::numberPad0)
        step = [] (const Framing&, juce::Point<int>) { return Framing(); };
    else
        return false; // Tab and the rest go on to the window

    take (step);
    return true;
}

void PictureFrame::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    // Each event of a wheel is one notch; the glide a touchpad adds after the fingers leave is
    // not the user's.
    if (wheel.deltaY == 0.0f || wheel.isInertial || getWidth() <= 0 || getHeight() <= 0)
        return;
    // Only the sign of deltaY counts, not its size. The two factors are reciprocal, so a notch up
    // and a notch down cancel out.
    const double factor = wheel.deltaY > 0.0f ? Framing::zoomStep : 1.0 / Framing::zoomStep;
    // The zoom is about the pointer: at (60, 180) in a 240 by 240 frame this gives (0.25, 0.75).
    const juce::Point<double> under (e.position.x / getWidth(), e.position.y / getHeight());
    take ([factor, under] (const Framing& f, juce::Point<int> size)
          { return zoomedAbout (f, size, factor, under); });
}

void PictureFrame::mouseDown (const juce::MouseEvent& e)
{
    dragFrom = e.position;
}

void PictureFrame::mouseDrag (const juce::MouseEvent& e)
{
    if (!e.mods.isLeftButtonDown() || getWidth() <= 0)
        return;
    const auto moved = (e.position - dragFrom).toDouble();
    // Moving the start point along makes each event carry only the movement since the last one;
    // otherwise earlier movement would be added again.
    dragFrom = e.position;
    if (moved.isOrigin())
        return;
    // The picture follows the pointer, so the visible square goes the other way.
    const auto fractions = -moved / getWidth();
    // Dragging 24 pixels right in a frame 240 wide gives -0.1. Both axes are divided by the width,
    // so a pixel counts the same in either direction.
    take ([fractions] (const Framing& f, juce::Point<int> size)
          { return movedBy (f, size, fractions); });
}

void PictureFrame::mouseDoubleClick (const juce::MouseEvent&)
{
    // The same reset as the 0 key: the current framing is ignored and a default one returned.
    take ([] (const Framing&, juce::Point<int>) { return Framing(); });
}

std::unique_ptr<juce::AccessibilityHandler> PictureFrame::createAccessibilityHandler()
{
    return std::make_unique<TitledHandler> (*this, juce::AccessibilityRole::image, accessibleTitle);
}

const juce::String StatusLine::accessibleTitle = "Status";

StatusLine::StatusLine (const juce::String& name)
    : Label (name, juce::String())
{
}

std::unique_ptr<juce::AccessibilityHandler> StatusLine::createAccessibilityHandler()
{
    // The status text is offered as a value beside the fixed title. Capturing this is sound
    // because the component owns its handler.
    juce::AccessibilityHandler::Interfaces text{
        std::make_unique<ReadOnlyText> ([this] { return getText().trim(); })};
    return std::make_unique<TitledHandler> (*this, juce::AccessibilityRole::staticText,
                                            accessibleTitle, std::move (text));
}

} // namespace brevane

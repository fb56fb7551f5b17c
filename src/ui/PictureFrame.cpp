#include "ui/PictureFrame.h"

namespace brevane
{
namespace
{
/** The text of an element that the user reads but cannot change. */
class ReadOnlyText final : public juce::AccessibilityTextValueInterface
{
public:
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

void PictureFrame::showing (const juce::String& description)
{
    setDescription (description);
    setWantsKeyboardFocus (description.isNotEmpty());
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
    juce::AccessibilityHandler::Interfaces text{
        std::make_unique<ReadOnlyText> ([this] { return getText().trim(); })};
    return std::make_unique<TitledHandler> (*this, juce::AccessibilityRole::staticText,
                                            accessibleTitle, std::move (text));
}

} // namespace brevane

#include "helpers/ComponentLookup.h"
#include "helpers/RecordingApplication.h"
#include "text/AppConstants.h"
#include "ui/MainComponent.h"

#include <gtest/gtest.h>

namespace brevane
{
namespace
{
struct ChildRow
{
    const char* name;
    juce::Rectangle<int> bounds;
};

// Creation order, names and bounds at 600 x 500.
const ChildRow faceChildren[] = {
    {"image view", {180, 110, 240, 240}},
    {"image frame label", {180, 110, 240, 240}},
    {"version label", {0, 476, 150, 24}},
    {"copyright label", {260, 476, 320, 24}},
    {"to hardware group", {60, 390, 510, 72}},
    {"transfer button", {225, 414, 150, 32}},
    {"delete button", {455, 414, 80, 32}},
    {"file open button", {60, 190, 80, 32}},
    {"report label", {430, 110, 160, 240}},
    {"logo back label", {0, 0, 600, 40}},
    {"logo", {389, 0, 211, 40}},
};

TEST (MainComponentFace, ChildrenInCreationOrderWithTheirBounds)
{
    MainComponent face;
    EXPECT_EQ (face.getBounds(), juce::Rectangle<int> (0, 0, 600, 500));
    ASSERT_EQ (face.getNumChildComponents(), static_cast<int> (std::size (faceChildren)));

    for (int i = 0; i < face.getNumChildComponents(); ++i)
    {
        SCOPED_TRACE (faceChildren[i].name);
        const auto* child = face.getChildComponent (i);
        EXPECT_EQ (child->getName(), faceChildren[i].name);
        EXPECT_EQ (child->getBounds(), faceChildren[i].bounds);
        EXPECT_TRUE (child->isVisible());
    }

    auto& preview = test::child<juce::ImageComponent> (face, "preview_image");
    EXPECT_EQ (preview.getParentComponent()->getName(), "image view");
    EXPECT_FALSE (preview.getImage().isValid());
    EXPECT_EQ (test::child<juce::Viewport> (face, "image view").getViewedComponent(), nullptr);
}

TEST (MainComponentFace, StartUpTextsFontsAndColours)
{
    MainComponent face;
    const juce::Colour white (0xffffffff), black (0xff000000);

    auto& prompt = test::child<juce::Label> (face, "image frame label");
    EXPECT_EQ (prompt.getText(), "Drop an image file here.");
    EXPECT_EQ (prompt.findColour (juce::Label::textColourId), white);
    EXPECT_EQ (prompt.findColour (juce::Label::outlineColourId), juce::Colour (0xff85a5dc));
    EXPECT_EQ (prompt.getJustificationType(), juce::Justification::centred);
    EXPECT_FLOAT_EQ (prompt.getFont().getHeight(), 15.0f);
    EXPECT_FALSE (prompt.isEditableOnSingleClick() || prompt.isEditableOnDoubleClick());
    EXPECT_FALSE (prompt.getWantsKeyboardFocus());

    auto& status = test::child<juce::Label> (face, "report label");
    EXPECT_EQ (status.getText(), " ");
    EXPECT_EQ (status.findColour (juce::Label::textColourId), white);
    EXPECT_EQ (status.getJustificationType(), juce::Justification::centredLeft);

    auto& version = test::child<juce::Label> (face, "version label");
    EXPECT_EQ (version.getText(), "Version 1.0.0");
    EXPECT_FLOAT_EQ (version.getFont().getHeight(), 10.0f);
    auto& copyright = test::child<juce::Label> (face, "copyright label");
    EXPECT_TRUE (copyright.getText().startsWith (juce::String::fromUTF8 ("Copyright \xc2\xa9 ")));
    EXPECT_EQ (copyright.getJustificationType(), juce::Justification::centredRight);

    EXPECT_EQ (test::child<juce::Label> (face, "logo back label")
                   .findColour (juce::Label::backgroundColourId),
               black);
    EXPECT_EQ (test::child<juce::GroupComponent> (face, "to hardware group").getText(),
               "To Hardware");

    for (auto [name, text] :
         {std::pair{"transfer button", "Transfer"}, std::pair{"delete button", "Delete"},
          std::pair{"file open button", "Open"}})
    {
        SCOPED_TRACE (name);
        auto& button = test::child<juce::TextButton> (face, name);
        EXPECT_EQ (button.getButtonText(), text);
        EXPECT_EQ (button.findColour (juce::TextButton::buttonColourId), juce::Colour (0xffe1e1e1));
        EXPECT_EQ (button.findColour (juce::TextButton::textColourOffId), black);
    }
    EXPECT_EQ (test::child<juce::TextButton> (face, "file open button")
                   .findColour (juce::TextButton::textColourOnId),
               black);

    const auto logo = test::child<juce::ImageButton> (face, "logo").getNormalImage();
    EXPECT_EQ (logo.getWidth(), 591);
    EXPECT_EQ (logo.getHeight(), 124);
    EXPECT_TRUE (logo.hasAlphaChannel());
}

TEST (MainComponentFace, PaintFillsDarkGreyAndSetsTheSharedWidgetBackground)
{
    auto& scheme = dynamic_cast<juce::LookAndFeel_V4&> (juce::LookAndFeel::getDefaultLookAndFeel())
                       .getCurrentColourScheme();
    scheme.setUIColour (juce::LookAndFeel_V4::ColourScheme::widgetBackground, juce::Colours::red);

    MainComponent face;
    juce::Image canvas (juce::Image::ARGB, 600, 500, true);
    {
        juce::Graphics g (canvas);
        face.paint (g);
    }

    EXPECT_EQ (scheme.getUIColour (juce::LookAndFeel_V4::ColourScheme::widgetBackground),
               juce::Colour (0xff323232));
    EXPECT_EQ (canvas.getPixelAt (300, 250), juce::Colour (0xff323232));
    EXPECT_EQ (canvas.getPixelAt (0, 499), juce::Colour (0xff323232));
}

TEST (MainComponentFace, OnlyTheQuitCommandAsksTheApplicationToQuit)
{
    test::RecordingApplication app;
    MainComponent face;

    face.handleCommandMessage (0x8002);
    face.handleCommandMessage (0);
    EXPECT_EQ (app.quitRequests, 0);

    face.handleCommandMessage (quitRequestCommand);
    EXPECT_EQ (app.quitRequests, 1);
}

} // namespace
} // namespace brevane

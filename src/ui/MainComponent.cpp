#include "ui/MainComponent.h"

#include "app/AppConstants.h"
#include "ui/Logo.h"

namespace brevane
{
namespace
{
const juce::Colour windowColour{0xff323232};
const juce::Colour buttonColour{0xffe1e1e1};

juce::Font regularFont (float height)
{
    return juce::Font (height, juce::Font::plain).withTypefaceStyle ("Regular");
}

std::unique_ptr<juce::Label> makeLabel (const juce::String& name, float fontHeight,
                                        juce::Justification justification)
{
    auto label = std::make_unique<juce::Label> (name, juce::String());
    label->setFont (regularFont (fontHeight));
    label->setJustificationType (justification);
    label->setEditable (false, false, false);
    return label;
}

std::unique_ptr<juce::TextButton> makeButton (const juce::String& name, const juce::String& text,
                                              juce::Button::Listener& listener)
{
    auto button = std::make_unique<juce::TextButton> (name);
    button->setButtonText (TRANS (text));
    button->setColour (juce::TextButton::buttonColourId, buttonColour);
    button->setColour (juce::TextButton::textColourOffId, juce::Colours::black);
    button->addListener (&listener);
    return button;
}
} // namespace

MainComponent::MainComponent()
{
    image_view = std::make_unique<juce::Viewport> ("image view");
    image_view->setScrollBarsShown (false, false);
    addAndMakeVisible (*image_view);

    image_frame_label = makeLabel ("image frame label", 15.0f, juce::Justification::centred);
    image_frame_label->setColour (juce::Label::textColourId, juce::Colours::white);
    image_frame_label->setColour (juce::Label::outlineColourId, juce::Colour (0xff85a5dc));
    addAndMakeVisible (*image_frame_label);

    version_label = makeLabel ("version label", 10.0f, juce::Justification::centredLeft);
    addAndMakeVisible (*version_label);

    copyright_label = makeLabel ("copyright label", 10.0f, juce::Justification::centredRight);
    addAndMakeVisible (*copyright_label);

    to_hardware_group =
        std::make_unique<juce::GroupComponent> ("to hardware group", TRANS ("To Hardware"));
    addAndMakeVisible (*to_hardware_group);

    transfer_button = makeButton ("transfer button", "Transfer", *this);
    addAndMakeVisible (*transfer_button);

    delete_button = makeButton ("delete button", "Delete", *this);
    addAndMakeVisible (*delete_button);

    file_open_button = makeButton ("file open button", "Open", *this);
    file_open_button->setColour (juce::TextButton::textColourOnId, juce::Colours::black);
    addAndMakeVisible (*file_open_button);

    report_label = makeLabel ("report label", 15.0f, juce::Justification::centredLeft);
    report_label->setColour (juce::Label::textColourId, juce::Colours::white);
    addAndMakeVisible (*report_label);

    logo_back_label = makeLabel ("logo back label", 15.0f, juce::Justification::centredLeft);
    logo_back_label->setColour (juce::Label::backgroundColourId, juce::Colours::black);
    addAndMakeVisible (*logo_back_label);

    logo = std::make_unique<juce::ImageButton> ("logo");
    const juce::Colour noOverlay{0x00000000};
    logo->setImages (false, true, true, logoImage(), 1.0f, noOverlay, {}, 1.0f, noOverlay, {}, 1.0f,
                     noOverlay);
    logo->addListener (this);
    addAndMakeVisible (*logo);

    setSize (600, 500);

    report_label->setText (" ", juce::dontSendNotification);
    version_label->setText (AppConstants::versionText, juce::dontSendNotification);
    copyright_label->setText (AppConstants::copyrightText, juce::dontSendNotification);
    image_frame_label->setText (AppConstants::dropPromptText, juce::dontSendNotification);

    preview_image = std::make_unique<juce::ImageComponent> ("preview_image");
    image_view->addAndMakeVisible (*preview_image);
}

MainComponent::~MainComponent()
{
    image_view.reset();
    image_frame_label.reset();
    version_label.reset();
    copyright_label.reset();
    to_hardware_group.reset();
    transfer_button.reset();
    delete_button.reset();
    file_open_button.reset();
    report_label.reset();
    logo_back_label.reset();
    logo.reset();
    preview_image.reset();
}

//==============================================================================
void MainComponent::paint (juce::Graphics& g)
{
    g.fillAll (windowColour);

    // The default look-and-feel is shared by every window; its scheme is set on each paint.
    if (auto* defaultLook =
            dynamic_cast<juce::LookAndFeel_V4*> (&juce::LookAndFeel::getDefaultLookAndFeel()))
        defaultLook->getCurrentColourScheme().setUIColour (
            juce::LookAndFeel_V4::ColourScheme::widgetBackground, windowColour);
}

void MainComponent::resized()
{
    const int w = getWidth();
    const int h = getHeight();

    image_view->setBounds (w / 2 - 120, 110, 240, 240);
    image_frame_label->setBounds (w / 2 - 120, 110, 240, 240);
    version_label->setBounds (0, h - 24, 150, 24);
    copyright_label->setBounds (w - 340, h - 24, 320, 24);
    to_hardware_group->setBounds (w / 2 - 240, 390, 510, 72);
    transfer_button->setBounds (w / 2 - 75, 414, 150, 32);
    delete_button->setBounds (w / 2 + 155, 414, 80, 32);
    file_open_button->setBounds (w / 2 - 240, 190, 80, 32);
    report_label->setBounds (w / 2 + 130, 110, 160, 240);
    logo_back_label->setBounds (0, 0, juce::roundToInt (static_cast<float> (w)), 40);
    logo->setBounds (w - 211, 0, 211, 40);
}

void MainComponent::handleCommandMessage (int commandId)
{
    if (commandId == quitRequestCommand)
        closeForQuitRequest();
}

void MainComponent::buttonClicked (juce::Button*) {}

//==============================================================================
void MainComponent::closeForQuitRequest()
{
    if (auto* app = juce::JUCEApplicationBase::getInstance())
        app->systemRequestedQuit();
}

} // namespace brevane

/*
 * Shows a DeviceServer's state in a small fixed-size window with a button to plug it in or out.
 * SimComponent polls the server's status every 50 ms and keeps a copy in shown; paint() draws from
 * that copy, and refresh() asks for a repaint only when the change count has moved. The button
 * sends its request to the server, and the display follows with a later poll. SimWindow owns the
 * component and takes its size from it.
 */
#include "SimWindow.h"

namespace brevane::sim
{

namespace
{
const juce::Colour background (0xff323232);
const juce::Colour screenFrame (0xff5a5a5a);
const juce::Colour captionColour (0xffb4b4b4);
const juce::Colour complaintColour (0xffff7a6e);

constexpr int margin = 20;
constexpr int screen = 240;
// The text column starts right of the screen, at 20 * 2 + 240 + 4 = 284.
constexpr int textLeft = margin * 2 + screen + 4;
constexpr int componentWidth = 720;
constexpr int componentHeight = 330;
constexpr int lineHeight = 18;

juce::String grouped (std::uint64_t value)
{
    // Commas go in from the right, so positions further left stay valid. For 1234567, i is 4 and
    // then 1, giving "1234,567" and "1,234,567"; three digits or fewer skip the loop.
    auto digits = juce::String (static_cast<juce::int64> (value));
    for (auto i = digits.length() - 3; i > 0; i -= 3)
        digits = digits.substring (0, i) + "," + digits.substring (i);
    return digits;
}
} // namespace

//==============================================================================
SimComponent::SimComponent (DeviceServer& deviceToShow, juce::String pathOfPicture)
    : device (deviceToShow)
    , picturePath (std::move (pathOfPicture))
{
    // Asks for the opposite of what is on display, so the button does what its text says even if
    // the server has changed since the last poll.
    plugButton.onClick = [this] { device.setPlugged (!shown.plugged); };
    addAndMakeVisible (plugButton);
    setSize (componentWidth, componentHeight);
    // Fills shown at once, so the first paint does not have to wait for the timer.
    refresh();
    startTimer (50);
}

SimComponent::~SimComponent()
{
    stopTimer();
}

void SimComponent::timerCallback()
{
    refresh();
}

void SimComponent::refresh()
{
    auto latest = device.status();
    // shownOnce lets the first status through even if its change count equals the one shown starts
    // with.
    if (shownOnce && latest.changes == shown.changes)
        return;
    shown = std::move (latest);
    shownOnce = true;
    plugButton.setButtonText (shown.plugged ? "Unplug" : "Plug in");
    repaint();
}

juce::Rectangle<int> SimComponent::screenArea() const
{
    return {margin, margin, screen, screen};
}

void SimComponent::resized()
{
    plugButton.setBounds (getWidth() - margin - 110, getHeight() - margin - 28, 110, 28);
}

void SimComponent::paint (juce::Graphics& g)
{
    g.fillAll (background);

    const auto area = screenArea();
    g.setColour (screenFrame);
    g.drawRect (area.expanded (1), 1);
    g.setColour (juce::Colours::black);
    g.fillRect (area);
    if (shown.picture.isValid())
        g.drawImage (shown.picture, area.toFloat(), juce::RectanglePlacement::centred);

    g.setColour (captionColour);
    g.setFont (juce::Font (13.0f));
    g.drawText ("virtual screen, 240 x 240", area.getX(), area.getBottom() + 6, screen, 18,
                juce::Justification::centred);

    const auto width = getWidth() - textLeft - margin;
    auto y = margin - 2;
    // Both helpers draw at y and then move it down, so the order of the calls below is the layout.
    // A heading takes 17 pixels; a body takes 18 per line and a gap of 9.
    const auto heading = [&] (const juce::String& text)
    {
        g.setColour (captionColour);
        g.setFont (juce::Font (13.0f));
        g.drawText (text, textLeft, y, width, 16, juce::Justification::centredLeft);
        y += 17;
    };
    // Wrapped at word ends (the framework's fitted text would balance the lines instead) and
    // cut after maxLines.
    const auto body = [&] (const juce::String& text, juce::Colour colour, int maxLines)
    {
        juce::AttributedString styled;
        styled.append (text, juce::Font (15.0f), colour);
        styled.setWordWrap (juce::AttributedString::byWord);
        juce::TextLayout layout;
        layout.createLayout (styled, static_cast<float> (width));
        // An empty text still takes one line. A text of five lines with maxLines 3 is clipped to
        // 54 pixels, and y moves on by 63.
        const auto lines = juce::jlimit (1, maxLines, layout.getNumLines());
        // Restores the clip region when the lambda returns; otherwise whatever is drawn later
        // would be cut to this text's area.
        juce::Graphics::ScopedSaveState state (g);
        g.reduceClipRegion (textLeft, y, width, lineHeight * lines);
        layout.draw (g, juce::Rectangle<int> (textLeft, y, width, lineHeight * maxLines).toFloat());
        y += lineHeight * lines + 9;
    };

    juce::String connection = "unplugged";
    if (shown.plugged)
        connection =
            shown.hostConnected ? "plugged in, host connected" : "plugged in, waiting for the host";
    heading ("Connection");
    body (connection, juce::Colours::white, 1);
    if (shown.plugProblem.empty())
    {
        // Takes back the gap left by body(), so the path sits close under the connection it
        // belongs to.
        y -= 9;
        heading (juce::String (device.endpointPath()));
        y += 8;
    }
    else
    {
        body ("Cannot plug in: " + juce::String (shown.plugProblem), complaintColour, 2);
    }

    heading ("Reports received");
    body (grouped (shown.reportsReceived), juce::Colours::white, 1);
    heading ("Last operation");
    body (juce::String (shown.lastOperation), juce::Colours::white, 2);
    heading ("Last complaint");
    if (shown.lastComplaint.empty())
        body ("none", juce::Colours::white, 1);
    else
        body (juce::String (shown.lastComplaint), complaintColour, 3);

    g.setColour (captionColour);
    g.setFont (juce::Font (13.0f));
    // The 124 pixels left free hold the button, 110 wide, and a gap of 14, as both share the
    // bottom strip.
    g.drawFittedText ("Picture kept in " + picturePath, textLeft, getHeight() - margin - 28,
                      width - 124, 28, juce::Justification::centredLeft, 2, 0.9f);
}

//==============================================================================
SimWindow::SimWindow (DeviceServer& device, const juce::String& picturePath)
    : DocumentWindow ("Tarvik (virtual controller)", background,
                      DocumentWindow::minimiseButton | DocumentWindow::closeButton, true)
{
    setUsingNativeTitleBar (false);
    // The window takes ownership of the component and, through the true, fits itself to the size
    // set in the component's constructor. centreWithSize() below relies on that size.
    setContentOwned (new SimComponent (device, picturePath), true);
    setResizable (false, false);
    centreWithSize (getWidth(), getHeight());
    setVisible (true);
}

void SimWindow::closeButtonPressed()
{
    // Only asks the application to end; the window itself is destroyed in the application's
    // shutdown().
    juce::JUCEApplicationBase::quit();
}

} // namespace brevane::sim

#include "app/BrevaneApplication.h"
#include "helpers/ComponentLookup.h"
#include "helpers/RecordingApplication.h"
#include "text/AppConstants.h"
#include "ui/MainComponent.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <utility>

namespace brevane
{
namespace
{
//==============================================================================
// The window as a user sees it, compared with a picture of it committed beside this file. The
// picture is made by this test: after a deliberate change to the face, make it again with
//
//     BREVANE_UPDATE_GOLDEN=1 scripts/with-display ctest --test-dir build/asan-ubsan -R Golden
//
// and look at tests/ui/golden/face.png before committing it.
juce::File goldenPicture()
{
    return juce::File (BREVANE_GOLDEN_DIR).getChildFile ("face.png");
}

// Text is drawn with the system's default sans-serif typeface, which the framework picks from
// the fonts installed; the picture holds for the one it was made with.
const juce::String goldenTypeface = "DejaVu Sans";

// The version changes with every release, its place and look do not: the picture shows this
// text in the version label.
const juce::String goldenVersionText = "Version 9.9.9";

// Antialiased text may come out a little differently with another FreeType; a moved, resized,
// recoloured or missing element changes far more pixels than this.
constexpr int channelTolerance = 32;
constexpr double differingShareLimit = 0.0005; // 150 of 300,000 pixels

juce::String defaultTypefaceName()
{
    return juce::Font (15.0f).getTypefacePtr()->getName();
}

/** The share of pixels of @p a and @p b that differ by more than channelTolerance in a
    channel, and a picture of where they do (red). */
std::pair<double, juce::Image> difference (const juce::Image& a, const juce::Image& b)
{
    juce::Image where (juce::Image::RGB, a.getWidth(), a.getHeight(), true);
    int differing = 0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
        {
            const auto p = a.getPixelAt (x, y), q = b.getPixelAt (x, y);
            const auto apart = std::max ({std::abs (p.getRed() - q.getRed()),
                                          std::abs (p.getGreen() - q.getGreen()),
                                          std::abs (p.getBlue() - q.getBlue())});
            if (apart > channelTolerance)
            {
                ++differing;
                where.setPixelAt (x, y, juce::Colours::red);
            }
        }
    return {static_cast<double> (differing) / (a.getWidth() * a.getHeight()), where};
}

bool writePng (const juce::Image& picture, const juce::File& file)
{
    file.deleteFile();
    juce::FileOutputStream out (file);
    return out.openedOk() && juce::PNGImageFormat().writeImageToStream (picture, out);
}

TEST (MainComponentFace, LooksAsItsGoldenPicture)
{
    const auto golden = goldenPicture();
    MainComponent face (desktopShellServices());
    auto& version = test::child<juce::Label> (face, "version label");
    EXPECT_EQ (version.getText(), "Version " BREVANE_VERSION);
    version.setText (goldenVersionText, juce::dontSendNotification);

    const auto rendered = face.createComponentSnapshot (face.getLocalBounds(), true, 1.0f)
                              .convertedToFormat (juce::Image::RGB);
    ASSERT_EQ (rendered.getBounds(), juce::Rectangle<int> (600, 500));

    if (juce::SystemStats::getEnvironmentVariable ("BREVANE_UPDATE_GOLDEN", {}).isNotEmpty())
    {
        ASSERT_EQ (defaultTypefaceName(), goldenTypeface)
            << "make the picture where text is drawn with " << goldenTypeface;
        ASSERT_TRUE (writePng (rendered, golden)) << golden.getFullPathName();
        GTEST_SKIP() << "wrote " << golden.getFullPathName();
    }
    if (defaultTypefaceName() != goldenTypeface)
        GTEST_SKIP() << "text is drawn with " << defaultTypefaceName() << " here, not "
                     << goldenTypeface << ": would have compared the window with "
                     << golden.getFullPathName();

    const auto expected = juce::ImageFileFormat::loadFrom (golden);
    ASSERT_TRUE (expected.isValid()) << "no picture at " << golden.getFullPathName();
    ASSERT_EQ (expected.getBounds(), rendered.getBounds());

    const auto [share, where] = difference (rendered, expected);
    if (share > differingShareLimit)
    {
        const auto here = juce::File::getCurrentWorkingDirectory();
        writePng (rendered, here.getChildFile ("face-rendered.png"));
        writePng (where, here.getChildFile ("face-difference.png"));
        ADD_FAILURE() << juce::String (share * 100.0, 3) << " % of the pixels differ from "
                      << golden.getFullPathName() << " (at most "
                      << juce::String (differingShareLimit * 100.0, 3)
                      << " % may); see face-rendered.png and face-difference.png in "
                      << here.getFullPathName();
    }
}

TEST (MainComponentFace, PaintFillsDarkGreyAndSetsTheSharedWidgetBackground)
{
    auto& scheme = dynamic_cast<juce::LookAndFeel_V4&> (juce::LookAndFeel::getDefaultLookAndFeel())
                       .getCurrentColourScheme();
    scheme.setUIColour (juce::LookAndFeel_V4::ColourScheme::widgetBackground, juce::Colours::red);

    MainComponent face (desktopShellServices());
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
    MainComponent face (desktopShellServices());

    face.handleCommandMessage (0x8002);
    face.handleCommandMessage (0);
    EXPECT_EQ (app.quitRequests, 0);

    face.handleCommandMessage (quitRequestCommand);
    EXPECT_EQ (app.quitRequests, 1);
}

} // namespace
} // namespace brevane

/*
 * Exercises the main component by calling its drop, click, timer and command handlers directly,
 * then checks the label texts, the enabled buttons and the bytes the simulated controller stored.
 * The fixture's start must run first in a test: it launches the controller process and then builds
 * the component against it. What a handler does itself is checked right after the call, while
 * results that depend on the controller's answer are awaited by pumping messages until the status
 * text matches. The drop test at the end uses neither the fixture nor a controller process.
 */
#include "ui/MainComponent.h"
#include "app/BrevaneApplication.h"
#include "helpers/ComponentLookup.h"
#include "helpers/MessagePump.h"
#include "helpers/RecordingApplication.h"
#include "helpers/SimProcess.h"
#include "image/PictureTestSupport.h"
#include "image/encoder/PictureEncoder.h"
#include "image/load/ImageLoader.h"
#include "protocol/Command.h"
#include "text/AppConstants.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace brevane
{
namespace
{
using namespace std::chrono_literals;

/** Made at first use, once the framework's own statics exist: a picture encoded during static
    initialisation can run before them. */
juce::String photo()
{
    return test::turnedPhotographPath();
}
// Both are ARGB with full alpha, so a label colour of the right hue but another opacity would not
// compare equal.
const juce::Colour white (0xffffffff), red (0xffff0000);

/** The tool's main component against a real virtual controller started with @p options. */
class MainComponentTest : public testing::Test
{
protected:
    // The process has to be ready before the component is built, because tests read the button
    // states straight after this returns, without pumping messages first.
    void start (std::vector<std::string> options = {})
    {
        sim = std::make_unique<test::SimProcess> (getenv ("KELHIDCOM_DEVICE_DIR"), options);
        ASSERT_TRUE (sim->isReady());
        face = std::make_unique<MainComponent> (desktopShellServices());
        face->setVisible (true);
    }

    // The component goes first, so it never outlives the controller process it is working with.
    void TearDown() override
    {
        face.reset();
        sim.reset();
    }

    juce::TextButton& button (const juce::String& name)
    {
        return test::child<juce::TextButton> (*face, name);
    }

    // The confirmation is not found under face, so this searches each top-level component on the
    // desktop. A missing button throws instead of returning null, which ends the test with the
    // name in the message.
    juce::TextButton& askButton (const juce::String& name)
    {
        auto& desktop = juce::Desktop::getInstance();
        for (int i = 0; i < desktop.getNumComponents(); ++i)
            if (auto* found = test::findChild (*desktop.getComponent (i), name))
                return dynamic_cast<juce::TextButton&> (*found);
        throw std::runtime_error ("no " + name.toStdString());
    }

    juce::Label& status() { return test::child<juce::Label> (*face, "report label"); }

    // Pumping lets the controller's answers reach the component. The result is false if the text
    // has not appeared by the time pumpUntil gives up, so callers assert on it.
    bool statusIs (const juce::String& text)
    {
        return test::pumpUntil ([&] { return status().getText() == text; });
    }

    // One digit per button in the order transfer, delete, open, 1 meaning enabled: "011" is
    // Transfer off with Delete and Open on.
    std::string buttons()
    {
        std::string s;
        for (auto name : {"transfer button", "delete button", "file open button"})
            s += button (name).isEnabled() ? '1' : '0';
        return s;
    }

    // Calls the click handler directly, so it takes effect before returning and does not depend on
    // the button being enabled.
    void press (const juce::String& name) { face->buttonClicked (&button (name)); }

    std::unique_ptr<test::SimProcess> sim;
    std::unique_ptr<MainComponent> face;
};

TEST_F (MainComponentTest, DroppedPictureIsTransferredByteForByte)
{
    start ({"--pace-us", "0"});
    EXPECT_EQ (buttons(), "011"); // controller present, no picture yet

    face->filesDropped ({photo()}, 0, 0);
    EXPECT_EQ (buttons(), "111");
    EXPECT_EQ (test::child<juce::Label> (*face, "image frame label").getText(), "");
    const auto& preview = test::child<juce::ImageComponent> (*face, "preview_image");
    EXPECT_EQ (preview.getImage().getWidth(), 240);
    EXPECT_EQ (preview.getBounds(), juce::Rectangle<int> (0, 0, 240, 240));

    press ("transfer button");
    // No messages are pumped between the press and these two checks, so they see what the click
    // itself did.
    EXPECT_EQ (buttons(), "000");
    EXPECT_EQ (status().getText(), "Transferring image...");
    ASSERT_TRUE (statusIs ("Transfer success."));
    EXPECT_EQ (status().findColour (juce::Label::textColourId), white);
    EXPECT_EQ (buttons(), "111");

    // The expected bytes are computed here with the program's own loader and encoder, using the
    // same 240 by 240 size. The comparison therefore shows that the transfer changes nothing, not
    // that the encoding is right.
    ImageLoader loader;
    loader.setFitSize (240, 240, 0.7f);
    ASSERT_EQ (loader.load (photo()), LoadOutcome::ok);
    auto expected = std::make_unique<Command> (0.7f);
    expected->encodePicture (loader.image, 240, 240, loader.orientation.rotation,
                             loader.orientation.mirrored, loader.extension);
    const auto stored = test::fileBytes (sim->storedPicture());
    // Sizes must match before memcmp, which reads as many bytes from both buffers as were stored.
    ASSERT_EQ (stored.size(), static_cast<std::size_t> (expected->length));
    EXPECT_EQ (std::memcmp (stored.data(), expected->payload.data(), stored.size()), 0);
}

TEST_F (MainComponentTest, DeleteAsksFirstThenCancelOrOk)
{
    start();
    // Puts an old error on show, so that the empty text checked below proves the press cleared it.
    status().setText ("Error :\nFailed to open the file.", juce::dontSendNotification);

    press ("delete button");
    // This pointer is used again after the dialog closes, which relies on closing to hide the
    // component and not delete it.
    auto* ask = askButton ("ok button").getParentComponent();
    EXPECT_TRUE (ask->isVisible());
    EXPECT_TRUE (ask->isCurrentlyModal());
    EXPECT_EQ (status().getText(), "");
    EXPECT_EQ (buttons(), "000");

    face->buttonClicked (&askButton ("cancel button"));
    EXPECT_FALSE (ask->isVisible());
    EXPECT_FALSE (ask->isCurrentlyModal());
    EXPECT_EQ (buttons(), "011"); // no picture: Transfer stays off

    press ("delete button");
    face->buttonClicked (&askButton ("ok button"));
    EXPECT_FALSE (ask->isVisible());
    EXPECT_EQ (status().getText(), "Deleting...");
    EXPECT_EQ (buttons(), "000");
    ASSERT_TRUE (statusIs ("File deleted."));
    EXPECT_EQ (buttons(), "011");
}

struct FailureRow
{
    // Becomes the last part of the test's name, so it must be unique and hold only letters, digits
    // and underscores.
    const char* name;
    std::vector<std::string> simOptions;
    // In the digit order of buttons(): "001" leaves only Open enabled.
    const char* buttonsAfter;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the row's namespace;
// without it a failure would print the struct's raw bytes.
void PrintTo (const FailureRow& row, std::ostream* os)
{
    *os << row.name;
}

class TransferFailure : public MainComponentTest, public testing::WithParamInterface<FailureRow>
{
};

// An error answer ends with every button back; an unplugged controller leaves only Open.
TEST_P (TransferFailure, ShowsTransferFailedInRed)
{
    start (GetParam().simOptions);
    face->filesDropped ({photo()}, 0, 0);
    press ("transfer button");
    ASSERT_TRUE (statusIs ("Transfer failed."));
    EXPECT_EQ (status().findColour (juce::Label::textColourId), red);
    // Read without further pumping, so the buttons must already be updated when the failure text
    // is seen.
    EXPECT_EQ (buttons(), GetParam().buttonsAfter);
}

INSTANTIATE_TEST_SUITE_P (
    Controller, TransferFailure,
    testing::Values (FailureRow{"errorAnswers", {"--fail-transfer"}, "111"},
                     FailureRow{"unpluggedDuringStream", {"--vanish-after", "40"}, "001"}),
    [] (const auto& row) { return std::string (row.param.name); });

TEST_F (MainComponentTest, SilentControllerTimesOutAndDropsWaitMeanwhile)
{
    start ({"--silent"});
    face->filesDropped ({photo()}, 0, 0);
    press ("transfer button");

    face->filesDropped ({"/nowhere/picture.txt"}, 0, 0); // ignored during an operation
    EXPECT_EQ (status().getText(), "Transferring image...");

    face->timerCallback(); // the time-out, driven by the test
    EXPECT_EQ (status().getText(), "Transfer failed.");
    EXPECT_EQ (buttons(), "111");

    press ("delete button");
    face->filesDropped ({"/nowhere/picture.txt"}, 0, 0); // ignored while confirming
    EXPECT_EQ (status().getText(), "");
    face->buttonClicked (&askButton ("cancel button"));

    // The same path that was ignored twice now gives an error, which shows that the earlier drops
    // were turned away for their timing and not for the file.
    face->filesDropped ({"/nowhere/picture.txt"}, 0, 0);
    EXPECT_EQ (status().getText(), AppConstants::unsupportedFormatText);
    EXPECT_EQ (status().findColour (juce::Label::textColourId), red);
}

TEST_F (MainComponentTest, QuitRequestClosesTheConfirmationWithoutDeleting)
{
    start();
    test::RecordingApplication app;
    press ("delete button");
    auto* ask = askButton ("ok button").getParentComponent();

    // A single command has to do both: dismiss the open dialog and pass exactly one quit request
    // to the application.
    face->handleCommandMessage (quitRequestCommand);
    EXPECT_FALSE (ask->isVisible());
    EXPECT_FALSE (ask->isCurrentlyModal());
    EXPECT_EQ (app.quitRequests, 1);
    EXPECT_EQ (status().getText(), ""); // no delete started
}

// A file over its kind's limit is refused by its size before anything reads it, so a sparse
// file that holds no picture at all shows it.
TEST (MainComponentDrop, FileOverItsKindsLimitIsTooLarge)
{
    test::TemporaryFolder scratch;
    const auto big = scratch.path() + "/big.gif";
    // Creates the empty file, since resize_file fails on a path that does not exist.
    std::ofstream (big).close();
    // 7 * 1024 * 1024 + 1 is 7,340,033 bytes, a single byte over 7 MiB, so a limit check that is
    // off by one shows up here.
    std::filesystem::resize_file (big, 7 * 1024 * 1024 + 1);

    MainComponent face (desktopShellServices());
    face.filesDropped ({juce::String (big)}, 0, 0);
    const auto& status = test::child<juce::Label> (face, "report label");
    EXPECT_EQ (status.getText(), "Error :\nFile size is too large.");
    EXPECT_EQ (status.findColour (juce::Label::textColourId), red);
    // The prompt is still there and the preview has no image, so a refused file leaves nothing
    // half loaded.
    EXPECT_EQ (test::child<juce::Label> (face, "image frame label").getText(),
               AppConstants::dropPromptText);
    EXPECT_FALSE (test::child<juce::ImageComponent> (face, "preview_image").getImage().isValid());
}

} // namespace
} // namespace brevane

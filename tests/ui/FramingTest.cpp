// The framing chosen on the picture frame: the main window as the application shows it, its
// keys, wheel and mouse handed over as the system hands them, the message loop run by the test,
// and what Transfer sends compared with what brevane-cli convert writes with the frame's options.
#include "app/BrevaneApplication.h"
#include "helpers/CliRun.h"
#include "helpers/ComponentLookup.h"
#include "helpers/MessagePump.h"
#include "helpers/SimProcess.h"
#include "image/PictureTestSupport.h"
#include "text/AppConstants.h"
#include "ui/MainComponent.h"
#include "ui/PictureFrame.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace brevane
{
namespace
{
using Window = BrevaneApplication::MainWindow;

/** One input on the picture frame: a key, a wheel notch, a drag, a double-click. */
struct Input
{
    enum Kind
    {
        key,
        wheelUp,
        wheelDown,
        drag,
        doubleClick
    } kind = key;
    int keyCode = 0;
    juce::ModifierKeys modifiers{};
    juce::juce_wchar character = 0;
    juce::Point<float> at{120.0f, 120.0f}; // in the frame; a drag starts here
    juce::Point<float> by{};               // a drag's way
};

Input keyed (int code, juce::ModifierKeys modifiers = {}, juce::juce_wchar character = 0)
{
    return {Input::key, code, modifiers, character};
}
Input typed (char c)
{
    return keyed (c, {}, static_cast<juce::juce_wchar> (c));
}
const auto shift = juce::ModifierKeys::shiftModifier;

std::vector<Input> joined (std::initializer_list<std::vector<Input>> parts)
{
    std::vector<Input> all;
    for (const auto& part : parts)
        all.insert (all.end(), part.begin(), part.end());
    return all;
}

/** The framing values read back from the frame's tooltip, the brevane-cli options. */
struct Values
{
    bool fill = false;
    double zoom = 1.0;
    double cx = 0.5, cy = 0.5;
    int turn = 0;
    bool mirror = false;
};

Values valuesOf (const juce::String& options)
{
    Values v;
    auto words = juce::StringArray::fromTokens (options, " ", "");
    for (int i = 0; i < words.size(); ++i)
    {
        if (words[i] == "--fill")
            v.fill = true;
        else if (words[i] == "--mirror")
            v.mirror = true;
        else if (words[i] == "--zoom")
            v.zoom = words[++i].getDoubleValue();
        else if (words[i] == "--turn")
            v.turn = words[++i].getIntValue();
        else if (words[i] == "--centre")
        {
            const auto xy = juce::StringArray::fromTokens (words[++i], ",", "");
            v.cx = xy[0].getDoubleValue();
            v.cy = xy[1].getDoubleValue();
        }
        else
            ADD_FAILURE() << "unknown option " << words[i];
    }
    return v;
}

/** The main window, shown as the tool shows it, with its picture frame driven through its
    window's peer. */
class FramingTest : public testing::Test
{
protected:
    void show (bool withController, std::vector<std::string> simOptions = {"--pace-us", "0"})
    {
        if (withController)
        {
            sim = std::make_unique<test::SimProcess> (getenv ("KELHIDCOM_DEVICE_DIR"), simOptions);
            ASSERT_TRUE (sim->isReady());
        }
        window = std::make_unique<Window> (AppConstants::applicationName);
        ASSERT_TRUE (
            test::pumpUntil ([] { return juce::Component::getCurrentlyFocusedComponent(); }))
            << "the window never took the focus";
    }

    void TearDown() override
    {
        window.reset();
        sim.reset();
    }

    MainComponent& face() { return dynamic_cast<MainComponent&> (*window->getContentComponent()); }
    PictureFrame& frame() { return test::child<PictureFrame> (*window, "picture frame"); }
    juce::Label& status() { return test::child<juce::Label> (*window, "report label"); }
    juce::Image preview()
    {
        return test::child<juce::ImageComponent> (*window, "preview_image").getImage();
    }
    juce::String options() { return frame().getTooltip(); }

    /** Loads @p path as a drop does, then gives the frame the focus with a click on it. */
    void load (const juce::String& path)
    {
        face().filesDropped ({path}, 0, 0);
        ASSERT_EQ (status().getText(), "");
        click (frame().getLocalBounds().getCentre().toFloat(), 1);
        ASSERT_TRUE (test::pumpUntil (
            [&] { return juce::Component::getCurrentlyFocusedComponent() == &frame(); }))
            << "a click on the frame does not give it the focus";
    }

    juce::ComponentPeer& peer() { return *window->getPeer(); }

    /** @p at in the frame, as the window's peer counts. */
    juce::Point<float> inPeer (juce::Point<float> at)
    {
        return peer().getComponent().getLocalPoint (&frame(), at);
    }

    /** The time of the next mouse event: every gesture far from the last, so that none is
        taken for the second click of another, and the clicks of a double-click close. */
    juce::int64 later (juce::int64 gap = 2000) { return clock += gap; }

    void mouse (juce::Point<float> at, juce::ModifierKeys buttons, juce::int64 time)
    {
        peer().handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, inPeer (at),
                                 buttons, juce::MouseInputSource::defaultPressure,
                                 juce::MouseInputSource::defaultOrientation, time);
    }

    void click (juce::Point<float> at, int count)
    {
        auto time = later();
        for (int i = 0; i < count; ++i)
        {
            mouse (at, juce::ModifierKeys::leftButtonModifier, time += 50);
            mouse (at, {}, time += 50);
        }
        clock = time;
    }

    void give (const Input& input)
    {
        switch (input.kind)
        {
            case Input::key:
                peer().handleKeyPress (
                    juce::KeyPress (input.keyCode, input.modifiers, input.character));
                break;
            case Input::wheelUp:
            case Input::wheelDown:
            {
                juce::MouseWheelDetails wheel{};
                wheel.deltaY = input.kind == Input::wheelUp ? 0.2f : -0.2f;
                mouse (input.at, {}, later());
                peer().handleMouseWheel (juce::MouseInputSource::InputSourceType::mouse,
                                         inPeer (input.at), later (10), wheel);
                break;
            }
            case Input::drag:
            {
                auto time = later();
                const auto left = juce::ModifierKeys::leftButtonModifier;
                mouse (input.at, left, time);
                for (int step = 1; step <= 3; ++step) // in a few moves, as a hand drags
                    mouse (input.at + input.by * (step / 3.0f), left, time += 20);
                mouse (input.at + input.by, {}, time += 20);
                clock = time;
                break;
            }
            case Input::doubleClick:
                click (input.at, 2);
                break;
        }
    }

    void give (const std::vector<Input>& inputs)
    {
        for (const auto& input : inputs)
            give (input);
    }

    test::ScratchFolder scratch;
    std::unique_ptr<test::SimProcess> sim;
    std::unique_ptr<Window> window;
    juce::int64 clock = juce::Time::currentTimeMillis();
};

//==================================================================================================
struct StepRow
{
    const char* name;
    std::vector<Input> inputs;
    Values expected;
};

void PrintTo (const StepRow& row, std::ostream* os)
{
    *os << row.name;
}

class FramingSteps : public FramingTest, public testing::WithParamInterface<StepRow>
{
};

// A 400 x 200 picture: fitted, the visible square is the whole width (400) with bands above and
// below; filled, a square of 200 centred at x 100 to 300. One screen pixel is 1/240 of the side.
TEST_P (FramingSteps, ChangeTheFramingAsTheFrameIsTold)
{
    show (false);
    const auto file = scratch.write ("wide.png", test::pngBytes (test::quadrantPicture (400, 200)));
    load (file.getFullPathName());
    const auto loadedPreview = preview();
    EXPECT_EQ (options(), "");

    give (GetParam().inputs);
    const auto got = valuesOf (options());
    const auto& want = GetParam().expected;
    EXPECT_EQ (got.fill, want.fill);
    EXPECT_NEAR (got.zoom, want.zoom, 1e-9);
    EXPECT_NEAR (got.cx, want.cx, 1e-9);
    EXPECT_NEAR (got.cy, want.cy, 1e-9);
    EXPECT_EQ (got.turn, want.turn);
    EXPECT_EQ (got.mirror, want.mirror);

    // The preview shows the change at once, and the default framing the load's own preview.
    const bool isDefault = options().isEmpty();
    EXPECT_EQ (preview() == loadedPreview, isDefault) << options();
    EXPECT_EQ (preview().getWidth(), 240);
}

INSTANTIATE_TEST_SUITE_P (
    Inputs, FramingSteps,
    testing::Values (
        StepRow{"plusTwice", {typed ('+'), typed ('+')}, {false, 1.5625}},
        StepRow{"equalsAndKeypadPlus",
                {typed ('='), keyed (juce::KeyPress::numberPadAdd)},
                {false, 1.5625}},
        StepRow{"minusAtZoomOneStays", {typed ('-')}, {}},
        StepRow{"plusToTheTop", std::vector<Input> (16, typed ('+')), {false, 32.0}},
        StepRow{"fill", {keyed ('F')}, {true}},
        StepRow{"fillTwiceIsFit", {keyed ('F'), keyed ('F')}, {}},
        StepRow{"fillResetsZoom", {typed ('+'), keyed ('F')}, {true}},
        // Fitted, the square spans the width: a move along it would leave the picture.
        StepRow{"leftAtFitStays", {keyed (juce::KeyPress::leftKey)}, {}},
        StepRow{
            "rightByAnEighth", {keyed ('F'), keyed (juce::KeyPress::rightKey)}, {true, 1, 0.5625}},
        StepRow{"rightByAPixel",
                {keyed ('F'), keyed (juce::KeyPress::rightKey, shift)},
                {true, 1, (100 + 200.0 / 240 + 100) / 400}},
        StepRow{
            "downAtZoomTwo",
            {keyed ('F'), typed ('+'), typed ('+'), typed ('+'), keyed (juce::KeyPress::downKey)},
            // Side 200 / 1.953125 = 102.4, from y 48.8 down by 12.8: centre at 112.8.
            {true, 1.953125, 0.5, 112.8 / 200}},
        StepRow{"rightToTheEdge",
                joined ({{keyed ('F')}, std::vector<Input> (5, keyed (juce::KeyPress::rightKey))}),
                {true, 1, 0.75}},
        // The point under the pointer, a quarter in (150, 50 of the picture), stays there.
        StepRow{"wheelUpUnderThePointer",
                {keyed ('F'), {Input::wheelUp, 0, {}, 0, {60.0f, 60.0f}}},
                {true, 1.25, 0.475, 0.45}},
        StepRow{"wheelUpAndDown",
                {keyed ('F'),
                 {Input::wheelUp, 0, {}, 0, {60.0f, 60.0f}},
                 {Input::wheelDown, 0, {}, 0, {60.0f, 60.0f}}},
                {true}},
        StepRow{"wheelDownAtZoomOneStays", {{Input::wheelDown}}, {}},
        // Dragged 30 screen pixels right, the picture goes with the pointer: 25 of its pixels.
        StepRow{"dragRight",
                {keyed ('F'), {Input::drag, 0, {}, 0, {100.0f, 100.0f}, {30.0f, 0.0f}}},
                {true, 1, 0.4375}},
        StepRow{"doubleClickIsTheDefault", {keyed ('F'), typed ('+'), {Input::doubleClick}}, {}},
        StepRow{"zeroIsTheDefault",
                {keyed ('F'), typed ('+'), keyed ('R'), keyed ('M'), typed ('0')},
                {}},
        StepRow{"turnClockwise", {keyed ('R')}, {false, 1, 0.5, 0.5, 90}},
        StepRow{"turnAnticlockwise", {keyed ('R', shift)}, {false, 1, 0.5, 0.5, 270}},
        StepRow{"fourTurnsAreNone", {keyed ('R'), keyed ('R'), keyed ('R'), keyed ('R')}, {}},
        StepRow{"mirror", {keyed ('M')}, {false, 1, 0.5, 0.5, 0, true}},
        // While mirrored the picture as seen turns clockwise with turn - 90.
        StepRow{"turnWhileMirrored", {keyed ('M'), keyed ('R')}, {false, 1, 0.5, 0.5, 270, true}},
        // Side 128 from x 136, moved to 152: the centre point 0.54 across is 0.54 down once
        // turned.
        StepRow{
            "turnKeepsTheCentrePoint",
            {keyed ('F'), typed ('+'), typed ('+'), keyed (juce::KeyPress::rightKey), keyed ('R')},
            {true, 1.5625, 0.5, 0.54, 90}},
        // Shortcuts of the system and of the framework are not the frame's.
        StepRow{"controlKeysAreNotSteps",
                {keyed ('F', juce::ModifierKeys::ctrlModifier),
                 keyed ('R', juce::ModifierKeys::altModifier)},
                {}}),
    [] (const auto& row) { return std::string (row.param.name); });

//==================================================================================================
struct TransferRow
{
    const char* name;
    std::vector<Input> inputs;
};

void PrintTo (const TransferRow& row, std::ostream* os)
{
    *os << row.name;
}

class FramedTransfer : public FramingTest, public testing::WithParamInterface<TransferRow>
{
protected:
    juce::TextButton& button (const juce::String& name)
    {
        return test::child<juce::TextButton> (*window, name);
    }

    /** Transfer pressed at once after the last input, while its picture may still be made;
        what the controller stored must be what convert writes with the frame's options. */
    void transferMatchesConvert (const juce::String& path)
    {
        const auto framing = options();
        face().buttonClicked (&button ("transfer button"));
        ASSERT_TRUE (test::pumpUntil ([&] { return status().getText() == "Transfer success."; }))
            << status().getText();

        const auto out = scratch.folder.getChildFile ("convert.jpg").getFullPathName();
        std::vector<std::string> args{"convert", path.toStdString(), "-o", out.toStdString()};
        for (const auto& word : juce::StringArray::fromTokens (framing, " ", ""))
            args.push_back (word.toStdString());
        const auto run = test::runCli (getenv ("KELHIDCOM_DEVICE_DIR"), args);
        ASSERT_EQ (run.status, 0) << run.err;
        const auto stored = test::fileBytes (sim->storedPicture());
        EXPECT_FALSE (stored.empty());
        EXPECT_TRUE (stored == test::fileBytes (out.toStdString()))
            << "the controller has not got what convert writes with \"" << framing << "\"";
    }
};

// A photograph taken with the camera on its side: the frame's turn and mirror come on top of
// its recorded one, as convert's do.
TEST_P (FramedTransfer, SendsWhatConvertWritesWithTheFramesOptions)
{
    show (true);
    const auto path = test::turnedPhotographPath();
    load (path);
    give (GetParam().inputs);
    transferMatchesConvert (path);

    // One step more, and Transfer at once again: never the picture of the step before.
    give (typed ('-'));
    transferMatchesConvert (path);
}

INSTANTIATE_TEST_SUITE_P (
    Framings, FramedTransfer,
    testing::Values (TransferRow{"asLoaded", {}},
                     TransferRow{"filledZoomedMoved",
                                 {keyed ('F'),
                                  typed ('+'),
                                  typed ('+'),
                                  keyed (juce::KeyPress::rightKey),
                                  keyed (juce::KeyPress::rightKey),
                                  {Input::wheelUp, 0, {}, 0, {50.0f, 180.0f}}}},
                     TransferRow{"turnedMirroredDragged",
                                 {keyed ('R'),
                                  keyed ('M'),
                                  typed ('+'),
                                  typed ('+'),
                                  typed ('+'),
                                  {Input::drag, 0, {}, 0, {100.0f, 100.0f}, {-40.0f, 25.0f}},
                                  keyed (juce::KeyPress::downKey, shift)}},
                     TransferRow{"zoomedToTheTop", joined ({{keyed ('F'), keyed ('R', shift)},
                                                            std::vector<Input> (16, typed ('+')),
                                                            {keyed (juce::KeyPress::upKey)}})},
                     TransferRow{"backToTheDefault",
                                 {keyed ('F'), typed ('+'), keyed ('M'), typed ('0')}}),
    [] (const auto& row) { return std::string (row.param.name); });

// While a transfer or a delete runs, the frame takes nothing, as Open does not; after it, it
// takes every input again.
TEST_F (FramingTest, TakesNoInputWhileTheControllerIsBusy)
{
    show (true, {"--silent"});
    load (test::turnedPhotographPath());
    give (keyed ('F'));
    const auto before = preview();
    const std::vector<Input> everything{typed ('+'),
                                        typed ('-'),
                                        keyed ('F'),
                                        keyed ('R'),
                                        keyed ('M'),
                                        typed ('0'),
                                        keyed (juce::KeyPress::leftKey),
                                        {Input::wheelUp},
                                        {Input::drag, 0, {}, 0, {100.0f, 100.0f}, {30.0f, 30.0f}},
                                        {Input::doubleClick}};

    face().buttonClicked (&test::child<juce::TextButton> (*window, "transfer button"));
    ASSERT_EQ (status().getText(), "Transferring image...");
    give (everything);
    EXPECT_EQ (options(), "--fill");
    EXPECT_TRUE (preview() == before);
    face().timerCallback(); // the controller's silence runs out, driven by the test
    ASSERT_EQ (status().getText(), "Transfer failed.");

    face().buttonClicked (&test::child<juce::TextButton> (*window, "delete button"));
    auto& desktop = juce::Desktop::getInstance();
    juce::TextButton* ok = nullptr;
    for (int i = 0; i < desktop.getNumComponents() && ok == nullptr; ++i)
        ok = dynamic_cast<juce::TextButton*> (
            test::findChild (*desktop.getComponent (i), "ok button"));
    ASSERT_NE (ok, nullptr);
    give (typed ('+')); // the confirmation is shown
    EXPECT_EQ (options(), "--fill");
    face().buttonClicked (ok);
    ASSERT_EQ (status().getText(), "Deleting...");
    give (everything);
    EXPECT_EQ (options(), "--fill");
    EXPECT_TRUE (preview() == before);
    face().timerCallback();
    ASSERT_EQ (status().getText(), "Delete failed.");

    click (frame().getLocalBounds().getCentre().toFloat(), 1); // the focus, back on the frame
    give (typed ('+'));
    EXPECT_EQ (options(), "--fill --zoom 1.25");
}

// A new file starts whole and fitted, whatever the one before was left at.
TEST_F (FramingTest, NewFileStartsAtTheDefaultFraming)
{
    show (false);
    const auto wide = scratch.write ("wide.png", test::pngBytes (test::quadrantPicture (400, 200)));
    load (wide.getFullPathName());
    give ({keyed ('F'), typed ('+'), keyed ('R'), keyed ('M')});
    ASSERT_NE (options(), "");

    load (test::turnedPhotographPath());
    EXPECT_EQ (options(), "");
    EXPECT_TRUE (frame().getDescription().endsWith (", fit")) << frame().getDescription();
    // Its steps work on the new picture (1200 x 900 upright): filled, a square of 900.
    give ({keyed ('F'), keyed (juce::KeyPress::rightKey)});
    EXPECT_EQ (options(), "--fill --centre 0.59375,0.5");

    // The same file again starts afresh too.
    load (test::turnedPhotographPath());
    EXPECT_EQ (options(), "");
}

// The device picture of a framing is made from the file itself, as convert makes it: a file
// gone since it was opened cannot be framed anew, and Transfer says so rather than send the
// picture of another framing.
TEST_F (FramingTest, FileGoneSinceItWasOpenedIsNotSentFramed)
{
    show (true);
    const auto file = scratch.write ("wide.png", test::pngBytes (test::quadrantPicture (400, 200)));
    load (file.getFullPathName());
    ASSERT_TRUE (file.deleteFile());
    give (keyed ('F'));

    face().buttonClicked (&test::child<juce::TextButton> (*window, "transfer button"));
    EXPECT_EQ (status().getText(), AppConstants::openFailedText);
    EXPECT_FALSE (juce::File (sim->storedPicture()).exists());

    // Back at the default framing, the picture made when it was opened is still there to send.
    give (typed ('0'));
    face().buttonClicked (&test::child<juce::TextButton> (*window, "transfer button"));
    EXPECT_TRUE (test::pumpUntil ([&] { return status().getText() == "Transfer success."; }))
        << status().getText();
}

// What a screen reader hears: the same title always, and the framing in force.
TEST_F (FramingTest, TellsAScreenReaderTheFramingInForce)
{
    show (false);
    const auto file = scratch.write ("wide.png", test::pngBytes (test::quadrantPicture (400, 200)));
    load (file.getFullPathName());
    auto* handler = frame().getAccessibilityHandler();
    ASSERT_NE (handler, nullptr);
    const auto named = "wide.png, " + juce::File::descriptionOfSizeInBytes (file.getSize());
    EXPECT_EQ (handler->getDescription(), named + ", fit");

    give ({keyed ('F'), typed ('+'), keyed ('M'), keyed ('R')});
    EXPECT_EQ (handler->getTitle(), "Picture for the controller");
    EXPECT_EQ (handler->getDescription(),
               named + ", fill, zoom 1.25, turned 270 degrees clockwise, mirrored");
    EXPECT_EQ (options(), "--fill --zoom 1.25 --turn 270 --mirror");

    // Turned, the picture is 200 x 400: the square of side 160 goes up from y 120 to 100.
    give (keyed (juce::KeyPress::upKey));
    EXPECT_EQ (handler->getDescription(), named + ", fill, zoom 1.25, centre 0.5 0.45, turned 270 "
                                                  "degrees clockwise, mirrored");
}

} // namespace
} // namespace brevane

// The tool driven by the keyboard alone: the main window as the application shows it, keys
// handed to its windows as the system hands them over, the message loop run by the test.
#include "ui/Keyboard.h"
#include "app/BrevaneApplication.h"
#include "helpers/ComponentLookup.h"
#include "helpers/MessagePump.h"
#include "helpers/SimProcess.h"
#include "image/PictureTestSupport.h"
#include "text/AppConstants.h"
#include "ui/MainComponent.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>

namespace brevane
{
namespace
{
using Window = BrevaneApplication::MainWindow;

juce::Component* focused()
{
    return juce::Component::getCurrentlyFocusedComponent();
}

juce::String nameOf (juce::Component* c)
{
    return c == nullptr ? juce::String ("(none)") : c->getName();
}

/** The main window, shown as the tool shows it, with or without a controller. */
class KeyboardTest : public testing::Test
{
protected:
    void show (bool withController)
    {
        if (withController)
        {
            sim = std::make_unique<test::SimProcess> (getenv ("KELHIDCOM_DEVICE_DIR"));
            ASSERT_TRUE (sim->isReady());
        }
        window = std::make_unique<Window> (AppConstants::applicationName);
        ASSERT_TRUE (test::pumpUntil ([&] { return focused() != nullptr; }))
            << "the window never took the focus";
    }

    void TearDown() override
    {
        window.reset();
        sim.reset();
    }

    juce::Component& control (const juce::String& name) { return *test::findChild (*window, name); }

    juce::Component& askControl (const juce::String& name)
    {
        auto& desktop = juce::Desktop::getInstance();
        for (int i = 0; i < desktop.getNumComponents(); ++i)
            if (auto* found = test::findChild (*desktop.getComponent (i), name))
                return *found;
        throw std::runtime_error ("no " + name.toStdString());
    }

    juce::Component& confirmation() { return *askControl ("ok button").getParentComponent(); }

    juce::Label& status() { return test::child<juce::Label> (*window, "report label"); }

    /** One key, handed to the window that has the focus, as the system hands it over. */
    void press (int keyCode, juce::ModifierKeys modifiers = {})
    {
        auto* target = focused() != nullptr ? focused()->getPeer() : window->getPeer();
        ASSERT_NE (target, nullptr);
        target->handleKeyPress (juce::KeyPress (keyCode, modifiers, 0));
    }

    /** The names of the controls that Tab (or Shift+Tab) visits from the focused one, @p count
        presses long; each must carry the focus mark once the message loop has run. */
    std::vector<juce::String> tabs (int count, bool back = false)
    {
        std::vector<juce::String> visited;
        for (int i = 0; i < count; ++i)
        {
            press (juce::KeyPress::tabKey,
                   back ? juce::ModifierKeys::shiftModifier : juce::ModifierKeys::noModifiers);
            visited.push_back (nameOf (focused()));
            EXPECT_TRUE (marksTheFocus()) << "no mark on " << nameOf (focused());
        }
        return visited;
    }

    /** Whether the focus mark beside the focused control lies just around it. */
    bool marksTheFocus()
    {
        return test::pumpUntil (
            [&]
            {
                auto* c = focused();
                auto* mark = c == nullptr ? nullptr
                                          : dynamic_cast<FocusMark*> (test::findChild (
                                                *c->getTopLevelComponent(), "focus mark"));
                if (mark == nullptr || mark->marked() != c || !mark->isVisible())
                    return false;
                const auto around = mark->getParentComponent()->getLocalArea (
                    c->getParentComponent(), c->getBounds().expanded (FocusMark::thickness));
                return mark->getBounds() == around;
            },
            std::chrono::seconds (5));
    }

    bool focusIs (const juce::String& name)
    {
        return test::pumpUntil ([&] { return nameOf (focused()) == name; },
                                std::chrono::seconds (10));
    }

    /** From a fresh window with a controller and no picture: Tab to Delete (Transfer is off),
        pressed with @p key; true once the confirmation is shown with the focus on Cancel. */
    testing::AssertionResult confirmByKey (int key)
    {
        show (true);
        if (!focusIs ("file open button") || tabs (1) != std::vector<juce::String>{"delete button"})
            return testing::AssertionFailure() << "Delete not reached by Tab";
        press (key);
        if (!test::pumpUntil ([&] { return confirmation().isVisible(); }))
            return testing::AssertionFailure() << "no confirmation";
        if (!focusIs ("cancel button"))
            return testing::AssertionFailure() << "the focus is on " << nameOf (focused());
        return testing::AssertionSuccess();
    }

    void load (const juce::String& path)
    {
        dynamic_cast<MainComponent&> (*window->getContentComponent()).filesDropped ({path}, 0, 0);
    }

    std::unique_ptr<test::SimProcess> sim;
    std::unique_ptr<Window> window;
};

TEST_F (KeyboardTest, FreshWindowHasTheFocusOnOpenAndReturnOpensThePictureTypedInFull)
{
    if (juce::FileChooser::isPlatformDialogAvailable())
        GTEST_SKIP() << "the desktop's own file dialog is installed; this drives the framework's";
    show (false);
    ASSERT_TRUE (focusIs ("file open button"));
    EXPECT_TRUE (marksTheFocus());

    // Inside the dialog's own loop: the focus is in its file name box; type the picture's full
    // path there, then Return, once.
    const auto picture = test::turnedPhotographPath();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (30);
    int returnsPressed = 0;
    bool dialogSeen = false;
    std::function<void()> answer = [&]
    {
        auto* box = dynamic_cast<juce::TextEditor*> (focused());
        auto* dialog = box == nullptr
                           ? nullptr
                           : box->findParentComponentOfClass<juce::FileChooserDialogBox>();
        if (dialog == nullptr || dialog->getName() != AppConstants::chooserTitle)
        {
            if (std::chrono::steady_clock::now() < deadline)
                juce::MessageManager::callAsync (answer);
            else if (auto* modal = juce::Component::getCurrentlyModalComponent())
                modal->exitModalState (0); // no dialog with its name box focused: give up
            return;
        }
        dialogSeen = true;
        for (auto c : picture)
            box->getPeer()->handleKeyPress (juce::KeyPress (0, {}, c));
        box->getPeer()->handleKeyPress (juce::KeyPress (juce::KeyPress::returnKey));
        ++returnsPressed;
    };
    juce::MessageManager::callAsync (answer);
    press (juce::KeyPress::returnKey);

    ASSERT_TRUE (test::pumpUntil (
        [&] {
            return test::child<juce::ImageComponent> (*window, "preview_image")
                .getImage()
                .isValid();
        }));
    EXPECT_TRUE (dialogSeen);
    EXPECT_EQ (returnsPressed, 1);
    EXPECT_EQ (test::child<juce::Label> (*window, "image frame label").getText(), "");
}

struct TabRow
{
    const char* name;
    bool controller;
    bool picture;
    std::vector<juce::String> forwards; // from Open
};

void PrintTo (const TabRow& row, std::ostream* os)
{
    *os << row.name;
}

class TabOrder : public KeyboardTest, public testing::WithParamInterface<TabRow>
{
};

TEST_P (TabOrder, VisitsTheEnabledControlsInOrderAndBack)
{
    show (GetParam().controller);
    if (GetParam().picture)
        load (test::turnedPhotographPath());
    ASSERT_TRUE (focusIs ("file open button"));

    const auto& forwards = GetParam().forwards;
    EXPECT_EQ (tabs (static_cast<int> (forwards.size())), forwards);

    // Back the same way: each control before the one that had the focus, round to Open again.
    std::vector<juce::String> backwards (forwards.rbegin() + 1, forwards.rend());
    backwards.push_back (forwards.back());
    EXPECT_EQ (tabs (static_cast<int> (backwards.size()), true), backwards);
}

INSTANTIATE_TEST_SUITE_P (
    Controls, TabOrder,
    testing::Values (TabRow{"transferDisabled", true, false, {"delete button", "file open button"}},
                     TabRow{
                         "transferEnabled",
                         true,
                         true,
                         {"picture frame", "transfer button", "delete button", "file open button"}},
                     TabRow{"noController", false, true, {"picture frame", "file open button"}}),
    [] (const auto& row) { return std::string (row.param.name); });

TEST_F (KeyboardTest, SpacePressesTheFocusedButton)
{
    ASSERT_TRUE (confirmByKey (juce::KeyPress::spaceKey));
    press (juce::KeyPress::spaceKey);
    EXPECT_TRUE (test::pumpUntil ([&] { return !confirmation().isVisible(); }));
    EXPECT_EQ (status().getText(), "");
}

TEST_F (KeyboardTest, ConfirmationOpensOnCancelAndEscapeDeletesNothing)
{
    ASSERT_TRUE (confirmByKey (juce::KeyPress::returnKey));
    EXPECT_TRUE (marksTheFocus());
    EXPECT_EQ (tabs (2), (std::vector<juce::String>{"ok button", "cancel button"}));
    EXPECT_EQ (tabs (1, true), std::vector<juce::String>{"ok button"});

    press (juce::KeyPress::escapeKey);
    ASSERT_TRUE (test::pumpUntil ([&] { return !confirmation().isVisible(); }));
    EXPECT_FALSE (confirmation().isCurrentlyModal());
    EXPECT_EQ (status().getText(), ""); // no "Deleting..."
    EXPECT_TRUE (focusIs ("delete button"));
    EXPECT_TRUE (control ("delete button").isEnabled());
    EXPECT_TRUE (control ("file open button").isEnabled());
}

TEST_F (KeyboardTest, TabThenReturnOnOkDeletes)
{
    ASSERT_TRUE (confirmByKey (juce::KeyPress::returnKey));
    tabs (1);
    ASSERT_EQ (nameOf (focused()), "ok button");
    press (juce::KeyPress::returnKey);
    ASSERT_TRUE (test::pumpUntil ([&] { return status().getText() == "File deleted."; }));
    EXPECT_FALSE (confirmation().isVisible());
    // The buttons are back, and the focus with them, on the first, for the next key.
    EXPECT_TRUE (focusIs ("file open button")) << nameOf (focused());
}

} // namespace
} // namespace brevane

// What a screen reader is told about each control, read through the framework's accessibility
// handlers (every system has them; only some have a screen reader behind them).
#include "app/BrevaneApplication.h"
#include "helpers/ComponentLookup.h"
#include "image/PictureTestSupport.h"
#include "text/AppConstants.h"
#include "ui/MainComponent.h"

#include <gtest/gtest.h>

namespace brevane
{
namespace
{
struct AccessibleRow
{
    // For a top-level window other than the main one this is its title, because find compares
    // titles there and names below.
    const char* control; // component name; empty for the main window itself
    juce::String title;
    juce::AccessibilityRole role;
};

// GoogleTest finds this through the argument's namespace and prints the control's name for a row,
// where it would otherwise dump the bytes of the struct.
void PrintTo (const AccessibleRow& row, std::ostream* os)
{
    *os << row.control;
}

/** The controls of both windows, with the handler the framework gives each. */
class AccessibleWindows : public testing::Test
{
protected:
    // Builds one window for the whole suite, so its tests share it and should leave it unchanged.
    // The suites Accessible and AccessibleWindows each run this and get a window of their own.
    static void SetUpTestSuite()
    {
        window = new BrevaneApplication::MainWindow (AppConstants::applicationName);
    }
    static void TearDownTestSuite()
    {
        // Deleted here and not by a static destructor, which would run only after main has
        // returned.
        delete window;
        window = nullptr;
    }

    static juce::Component* find (const juce::String& name)
    {
        if (name.isEmpty())
            return window;
        auto& desktop = juce::Desktop::getInstance();
        // Goes through all of the desktop's top-level windows, since the delete dialog is not
        // inside the main window. In each, the title is tried before the children, and the first
        // match wins; names should therefore be unique across the windows.
        for (int i = 0; i < desktop.getNumComponents(); ++i)
        {
            auto* top = desktop.getComponent (i);
            if (top->getTitle() == name)
                return top;
            if (auto* found = test::findChild (*top, name))
                return found;
        }
        return nullptr;
    }

    static inline BrevaneApplication::MainWindow* window = nullptr;
};

// Adds the rows by a second base class, so that AccessibleWindows itself stays free of parameters
// and can serve the plain TEST_F below.
class Accessible : public AccessibleWindows, public testing::WithParamInterface<AccessibleRow>
{
};

TEST_P (Accessible, HasItsTitleAndRole)
{
    auto* control = find (GetParam().control);
    ASSERT_NE (control, nullptr);
    auto* handler = control->getAccessibilityHandler();
    // JUCE gives no handler to a component that is left out of accessibility, so a null here means
    // that a screen reader would not see the control.
    ASSERT_NE (handler, nullptr);
    EXPECT_EQ (handler->getTitle(), GetParam().title);
    EXPECT_EQ (handler->getRole(), GetParam().role);
}

using Role = juce::AccessibilityRole;
INSTANTIATE_TEST_SUITE_P (
    Controls, Accessible,
    testing::Values (AccessibleRow{"", "Tarvik Brevane", Role::window},
                     AccessibleRow{"file open button", "Open", Role::button},
                     AccessibleRow{"picture frame", "Picture for the controller", Role::image},
                     AccessibleRow{"transfer button", "Transfer", Role::button},
                     AccessibleRow{"delete button", "Delete", Role::button},
                     AccessibleRow{"report label", "Status", Role::staticText},
                     AccessibleRow{"to hardware group", "To Hardware", Role::group},
                     AccessibleRow{"image frame label", "Drop an image file here.", Role::label},
                     AccessibleRow{"version label", AppConstants::versionText, Role::label},
                     AccessibleRow{"copyright label", AppConstants::copyrightText, Role::label},
                     AccessibleRow{"Delete the image saved to the hardware?",
                                   "Delete the image saved to the hardware?", Role::dialogWindow},
                     AccessibleRow{"caption label", "Delete the image saved to the hardware?",
                                   Role::label},
                     AccessibleRow{"cancel button", "Cancel", Role::button},
                     AccessibleRow{"ok button", "OK", Role::button}),
    [] (const auto& row)
    {
        // GoogleTest allows only letters, digits and underscores in a test name: "file open
        // button" becomes "fileopenbutton". The main window's empty name would leave nothing,
        // hence the substitute. Two rows that reduce to the same letters would clash.
        auto name = juce::String (row.param.control)
                        .retainCharacters ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ");
        return (name.isEmpty() ? juce::String ("mainWindow") : name).toStdString();
    });

// What carries no meaning is left out: the black strip, the logo, the preview's viewport and
// the focus mark are not read at all.
TEST_F (AccessibleWindows, DecorationIsLeftOut)
{
    for (auto name : {"logo back label", "logo", "image view", "preview_image", "focus mark"})
    {
        // Adds the component's name to a failure, which would otherwise not tell the rounds of the
        // loop apart.
        SCOPED_TRACE (name);
        auto* control = find (name);
        // The component must exist first; a misspelt name has to fail here and not pass for a
        // component without a handler.
        ASSERT_NE (control, nullptr);
        EXPECT_EQ (control->getAccessibilityHandler(), nullptr);
    }
}

TEST (AccessibleStatus, EveryNewStatusIsAnnouncedOnOneLineAndTheFrameDescribesThePicture)
{
    juce::StringArray said;
    auto shell = desktopShellServices();
    // Records the announcements in place of the shell's own service. It has to be set before the
    // shell is moved into the component.
    shell.announce = [&] (const juce::String& text) { said.add (text); };
    MainComponent face (std::move (shell));
    // JUCE hands out accessibility handlers only to components with a native window behind them,
    // so this must come before the first getAccessibilityHandler call.
    face.addToDesktop (0);
    auto& frame = test::child<juce::Component> (face, "picture frame");
    EXPECT_EQ (frame.getAccessibilityHandler()->getDescription(), "");
    // Without a picture the frame has nothing to describe, so the keyboard focus passes it by;
    // this turns round once a picture is loaded below.
    EXPECT_FALSE (frame.getWantsKeyboardFocus());

    // There is no need for the file to exist: the expected error is about the format, not about a
    // missing file.
    face.filesDropped ({"/nowhere/picture.txt"}, 0, 0);
    face.showStatus (StatusKind::clear, {});
    face.showStatus (StatusKind::normal, "Transfer success.");
    // Three status changes but two entries: clearing the status is not announced.
    EXPECT_EQ (said, juce::StringArray ({"Error : Unsupported file format. Supported formats: BMP, "
                                         "JPG, PNG, GIF.",
                                         "Transfer success."}));
    // The status text is exposed as the handler's value, so the latest message can be read again
    // after its announcement.
    auto* status = test::child<juce::Component> (face, "report label").getAccessibilityHandler();
    ASSERT_NE (status->getValueInterface(), nullptr);
    EXPECT_EQ (status->getValueInterface()->getCurrentValueAsString(), "Transfer success.");

    const juce::File picture (test::turnedPhotographPath());
    face.filesDropped ({picture.getFullPathName()}, 0, 0);
    // Name, size and "fit", joined by commas. The size is worked out from the real file, so
    // replacing the picture does not break the test as long as its name stays.
    EXPECT_EQ (frame.getAccessibilityHandler()->getDescription(),
               "turned.jpg, " + juce::File::descriptionOfSizeInBytes (picture.getSize()) + ", fit");
    EXPECT_TRUE (frame.getWantsKeyboardFocus());
}

} // namespace
} // namespace brevane

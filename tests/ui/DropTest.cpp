// Drops onto the main window through the framework's own drop calls, as the system's drag and
// drop hands them to the window.
#include "app/BrevaneApplication.h"
#include "helpers/ComponentLookup.h"
#include "helpers/MessagePump.h"
#include "text/AppConstants.h"

#include <gtest/gtest.h>

namespace brevane
{
namespace
{
class DropTest : public testing::Test
{
protected:
    DropTest()
    {
        auto& frame = *test::findChild (window, "picture frame");
        overFrame = window.getLocalPoint (&frame, frame.getLocalBounds().getCentre());
    }

    juce::ComponentPeer& peer() { return *window.getPeer(); }

    juce::ComponentPeer::DragInfo drag (juce::StringArray files)
    {
        juce::ComponentPeer::DragInfo info;
        info.files = std::move (files);
        info.position = overFrame;
        return info;
    }

    /** Runs the message loop until everything posted so far has been handled. */
    static void settle()
    {
        bool reached = false;
        juce::MessageManager::callAsync ([&] { reached = true; });
        ASSERT_TRUE (test::pumpUntil ([&] { return reached; }));
    }

    juce::Label& status() { return test::child<juce::Label> (window, "report label"); }

    BrevaneApplication::MainWindow window{AppConstants::applicationName};
    juce::Point<int> overFrame;
    const juce::String unsupported = "/nowhere/picture.txt";
};

TEST_F (DropTest, RefusedDropOfTwoFilesLeavesNothingBehindAndTheNextDropIsTaken)
{
    const auto two = drag ({"/nowhere/a.png", "/nowhere/b.png"});
    EXPECT_FALSE (peer().handleDragMove (two));
    EXPECT_FALSE (peer().handleDragDrop (two));
    settle();
    EXPECT_EQ (status().getText(), " ");
    EXPECT_EQ (test::child<juce::Label> (window, "image frame label").getText(),
               AppConstants::dropPromptText);

    // The next drag comes in over the same place, as a drag from a program that warps the
    // pointer does.
    const auto one = drag ({unsupported});
    EXPECT_TRUE (peer().handleDragMove (one));
    EXPECT_TRUE (peer().handleDragDrop (one));
    EXPECT_TRUE (test::pumpUntil (
        [&] { return status().getText() == AppConstants::unsupportedFormatText; }));
}

TEST_F (DropTest, DragThatLeavesWithoutDroppingChangesNothing)
{
    const auto one = drag ({unsupported});
    EXPECT_TRUE (peer().handleDragMove (one));
    peer().handleDragExit (one);
    settle();
    EXPECT_EQ (status().getText(), " ");

    EXPECT_TRUE (peer().handleDragMove (one));
    EXPECT_TRUE (peer().handleDragDrop (one));
    EXPECT_TRUE (test::pumpUntil (
        [&] { return status().getText() == AppConstants::unsupportedFormatText; }));
}

} // namespace
} // namespace brevane

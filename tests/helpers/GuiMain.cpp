#include "helpers/ProgramEnvironment.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

namespace
{
juce::JUCEApplicationBase* noApplication()
{
    return nullptr;
}
} // namespace

// The framework is set up once for every GUI test; the tests run on this, the message thread.
int main (int argc, char** argv)
{
    testing::InitGoogleTest (&argc, argv);

    // As a standalone program the framework takes X errors itself instead of leaving them to
    // Xlib's default handler, which ends the process; a display without a window manager
    // lacks some of the atoms that it names.
    juce::JUCEApplicationBase::createInstance = noApplication;

    // Tests never touch the user's own settings, devices or running tool.
    const brevane::test::ProgramEnvironment environment;
    juce::ScopedJuceInitialiser_GUI framework;
    return RUN_ALL_TESTS();
}

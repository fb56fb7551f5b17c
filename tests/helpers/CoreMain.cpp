#include "helpers/ProgramEnvironment.h"

#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

// Core tests need the framework's message manager (threads, strings, images) but no display.
int main (int argc, char** argv)
{
    const brevane::test::ProgramEnvironment environment;
    testing::InitGoogleTest (&argc, argv);
    juce::ScopedJuceInitialiser_GUI framework;
    return RUN_ALL_TESTS();
}

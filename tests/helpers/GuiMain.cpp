#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

// The framework is set up once for every GUI test; the tests run on this, the message thread.
int main (int argc, char** argv)
{
    testing::InitGoogleTest (&argc, argv);
    juce::ScopedJuceInitialiser_GUI framework;
    return RUN_ALL_TESTS();
}

#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>

// The tests of brevane-cli.exe need the Windows build beside this one; without it they say so and
// run nothing.
int main (int argc, char** argv)
{
    testing::InitGoogleTest (&argc, argv);
    if (!std::filesystem::exists (BREVANE_CLI_PATH))
    {
        std::cout << "No Windows build (make windows) at " << BREVANE_CLI_PATH
                  << ": brevane-cli.exe not tested\n";
        return 0;
    }

    juce::ScopedJuceInitialiser_GUI framework;
    return RUN_ALL_TESTS();
}

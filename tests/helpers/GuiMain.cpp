#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <cstdlib>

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

    // Tests never touch the user's own settings or devices.
    char settings[] = "/tmp/brevane-gui-settings-XXXXXX";
    char devices[] = "/tmp/brevane-gui-devices-XXXXXX";
    if (mkdtemp (settings) != nullptr)
        setenv ("XDG_CONFIG_HOME", settings, 1);
    if (mkdtemp (devices) != nullptr)
        setenv ("KELHIDCOM_DEVICE_DIR", devices, 1);

    int result = 0;
    {
        juce::ScopedJuceInitialiser_GUI framework;
        result = RUN_ALL_TESTS();
    }
    juce::File (settings).deleteRecursively();
    juce::File (devices).deleteRecursively();
    return result;
}

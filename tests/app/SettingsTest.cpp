// Where the settings file lives and what the file dialog makes of it, through the real main
// component (the dialog itself is modal and not opened here).
#include "app/Settings.h"
#include "app/BrevaneApplication.h"
#include "helpers/Process.h"
#include "text/AppConstants.h"
#include "ui/MainComponent.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace brevane
{
namespace
{
/** Sets XDG_CONFIG_HOME for one test and puts the previous value back afterwards. */
class ScopedConfigHome final
{
public:
    explicit ScopedConfigHome (const std::string& value)
    {
        if (const char* old = std::getenv ("XDG_CONFIG_HOME"))
            previous = old;
        ::setenv ("XDG_CONFIG_HOME", value.c_str(), 1);
    }

    ~ScopedConfigHome()
    {
        if (previous.has_value())
            ::setenv ("XDG_CONFIG_HOME", previous->c_str(), 1);
        else
            ::unsetenv ("XDG_CONFIG_HOME");
    }

private:
    std::optional<std::string> previous;
};

/** Where the dialog starts without a last choice: the pictures folder, or home without one. */
juce::File firstFolder()
{
    const auto pictures = juce::File::getSpecialLocation (juce::File::userPicturesDirectory);
    return pictures.isDirectory() ? pictures
                                  : juce::File::getSpecialLocation (juce::File::userHomeDirectory);
}

TEST (Settings, FileLivesUnderAnAbsoluteXdgConfigHome)
{
    test::TemporaryFolder config;
    ScopedConfigHome home (config.path());
    EXPECT_EQ (settingsOptions().getDefaultFile(),
               juce::File (config.path()).getChildFile ("Halvard/Tarvik/Tarvik_Brevane.settings"));
}

TEST (Settings, FileLivesInTheUsersConfigurationFolderWhenXdgConfigHomeIsNotAbsolute)
{
    const auto usual = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
                           .getChildFile ("Halvard/Tarvik/Tarvik_Brevane.settings");
    for (const std::string value : {"", "relative/config"})
    {
        SCOPED_TRACE (value);
        ScopedConfigHome home (value);
        EXPECT_EQ (settingsOptions().getDefaultFile(), usual);
    }
}

// The dialog starts where the last file was chosen, in a later run too; without a choice, or
// once that folder has gone, in the pictures folder (home when there is none).
TEST (Settings, DialogStartsInTheFolderOfTheLastFileChosen)
{
    test::TemporaryFolder config, pictures;
    ScopedConfigHome home (config.path());
    const auto chosenFolder = juce::File (pictures.path()).getChildFile ("holiday");
    ASSERT_TRUE (chosenFolder.createDirectory());
    const auto chosen = chosenFolder.getChildFile ("beach.png");

    {
        MainComponent face (desktopShellServices());
        EXPECT_EQ (face.chooserStartFolder(), firstFolder());
        face.imageFileChosen (chosen.getFullPathName());
        EXPECT_EQ (face.chooserStartFolder(), chosenFolder);
    }

    const auto file = settingsOptions().getDefaultFile();
    ASSERT_TRUE (file.existsAsFile()) << file.getFullPathName();
    juce::PropertiesFile saved (settingsOptions());
    EXPECT_EQ (saved.getValue (AppConstants::lastFolderKey), chosen.getFullPathName());

    {
        MainComponent nextRun (desktopShellServices());
        EXPECT_EQ (nextRun.chooserStartFolder(), chosenFolder);
    }

    ASSERT_TRUE (chosenFolder.deleteRecursively());
    MainComponent afterItWent (desktopShellServices());
    EXPECT_EQ (afterItWent.chooserStartFolder(), firstFolder());
}

// Each folder is taken only while it exists, so the dialog never opens on a folder that is not
// there.
TEST (Settings, DialogStartsInTheFirstFolderThatExists)
{
    test::TemporaryFolder scratch;
    const juce::File root (scratch.path());
    const auto last = root.getChildFile ("last"), pictures = root.getChildFile ("Pictures"),
               home = root.getChildFile ("home"), gone = root.getChildFile ("gone");
    for (const auto& folder : {last, pictures, home})
        ASSERT_TRUE (folder.createDirectory());
    const auto lastFile = last.getChildFile ("beach.png").getFullPathName();
    const auto goneFile = gone.getChildFile ("beach.png").getFullPathName();

    struct Row
    {
        juce::String lastFile;
        juce::File pictures, expected;
    } rows[] = {
        {lastFile, pictures, last}, {goneFile, pictures, pictures},
        {{}, pictures, pictures},   {goneFile, gone, home},
        {{}, gone, home},           {"beach.png", pictures, pictures},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE ((row.lastFile + " | " + row.pictures.getFullPathName()).toStdString());
        EXPECT_EQ (chooserStartFolder (row.lastFile, row.pictures, home), row.expected);
    }
}

} // namespace
} // namespace brevane

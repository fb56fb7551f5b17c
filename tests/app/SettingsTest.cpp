// Where the settings file lives and what the file dialog makes of it, through the real main
// component (the dialog itself is modal and not opened here).
#include "app/Settings.h"
#include "app/BrevaneApplication.h"
#include "helpers/Process.h"
#include "helpers/ProgramEnvironment.h"
#include "helpers/RerunInChild.h"
#include "text/AppConstants.h"
#include "ui/MainComponent.h"

#include <gtest/gtest.h>

#include <string>

namespace brevane
{
namespace
{
/** Where the dialog starts without a last choice: the pictures folder, or home without one. */
juce::File firstFolder()
{
    const auto pictures = juce::File::getSpecialLocation (juce::File::userPicturesDirectory);
    return pictures.isDirectory() ? pictures
                                  : juce::File::getSpecialLocation (juce::File::userHomeDirectory);
}

TEST (Settings, FileLivesUnderAnAbsoluteXdgConfigHome)
{
    EXPECT_EQ (
        settingsOptions().getDefaultFile(),
        juce::File (test::configFolder()).getChildFile ("Halvard/Tarvik/Tarvik_Brevane.settings"));
}

/** XDG_CONFIG_HOME values that are not an absolute folder, each in a child process. */
class SettingsWithoutXdgConfigHome : public testing::TestWithParam<const char*>
{
};

TEST_P (SettingsWithoutXdgConfigHome, FileLivesInTheUsersConfigurationFolder)
{
    if (test::rerunInChildProcess ({{"XDG_CONFIG_HOME", GetParam()}}))
        return;
    const auto usual = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
                           .getChildFile ("Halvard/Tarvik/Tarvik_Brevane.settings");
    EXPECT_EQ (settingsOptions().getDefaultFile(), usual);
}

INSTANTIATE_TEST_SUITE_P (NotAbsolute, SettingsWithoutXdgConfigHome,
                          testing::Values ("", "relative/config"),
                          [] (const auto& row)
                          { return std::string (*row.param ? "Relative" : "Unset"); });

// The dialog starts where the last file was chosen, in a later run too; without a choice, or
// once that folder has gone, in the pictures folder (home when there is none).
TEST (Settings, DialogStartsInTheFolderOfTheLastFileChosen)
{
    test::makeEmptyFolder (test::configFolder());
    test::TemporaryFolder pictures;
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

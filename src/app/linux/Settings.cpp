#include "app/Settings.h"

#include "text/AppConstants.h"

namespace brevane
{

juce::PropertiesFile::Options settingsOptions()
{
    // The framework's Linux default is a folder under the home folder named after the whole
    // folder text, and its configuration folder ignores XDG_CONFIG_HOME; an absolute folder
    // name places the file where the desktop's conventions expect it.
    auto configuration = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory);
    const auto fromEnvironment = juce::SystemStats::getEnvironmentVariable ("XDG_CONFIG_HOME", {});
    if (juce::File::isAbsolutePath (fromEnvironment))
        configuration = juce::File (fromEnvironment);

    juce::PropertiesFile::Options options;
    options.applicationName = AppConstants::settingsApplicationName;
    options.filenameSuffix = AppConstants::settingsFileSuffix;
    options.folderName =
        configuration.getChildFile (AppConstants::settingsFolderName).getFullPathName();
    options.osxLibrarySubFolder = AppConstants::macLibrarySubFolder;
    return options;
}

} // namespace brevane

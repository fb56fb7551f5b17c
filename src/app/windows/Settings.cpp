#include "app/Settings.h"

#include "text/AppConstants.h"

namespace brevane
{

juce::PropertiesFile::Options settingsOptions()
{
    // Where the framework puts it on Windows: the folder and its subfolder under the user's
    // roaming application data, %APPDATA%\Halvard\Tarvik\Tarvik_Brevane.settings.
    juce::PropertiesFile::Options options;
    options.applicationName = AppConstants::settingsApplicationName;
    options.filenameSuffix = AppConstants::settingsFileSuffix;
    options.folderName = AppConstants::settingsFolderName.replaceCharacter ('/', '\\');
    options.osxLibrarySubFolder = AppConstants::macLibrarySubFolder;
    return options;
}

} // namespace brevane

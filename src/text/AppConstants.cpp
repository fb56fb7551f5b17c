#include "text/AppConstants.h"

namespace brevane
{

// Definitions in one file are initialised in this order, so each composite sees its parts.
const juce::String AppConstants::deviceName = "Tarvik";
const juce::String AppConstants::applicationName = deviceName + " Brevane";
const juce::String AppConstants::settingsApplicationName = deviceName + "_Brevane";
const juce::String AppConstants::settingsFileSuffix = ".settings";
// One folder and its subfolder: on Linux the separator must be the platform's own, or the
// folder would be a single name with a backslash in it.
const juce::String AppConstants::settingsFolderName = "Halvard/" + deviceName;
const juce::String AppConstants::macLibrarySubFolder = "Application Support";
const juce::String AppConstants::lastFolderKey = "dir";
const juce::String AppConstants::versionNumber = BREVANE_VERSION; // the project's, from CMake
const juce::String AppConstants::versionText = "Version " + versionNumber;
const juce::String AppConstants::copyrightSign = juce::String::fromUTF8 ("\xc2\xa9");
const juce::String AppConstants::copyrightText = "Copyright " + copyrightSign + " 2026 Halvard";
const juce::String AppConstants::dropPromptText = "Drop an image file here.";
const juce::String AppConstants::transferringText = "Transferring image...";
const juce::String AppConstants::transferSuccessText = "Transfer success.";
const juce::String AppConstants::deletingText = "Deleting...";
const juce::String AppConstants::deleteSuccessText = "File deleted.";
const juce::String AppConstants::deleteQuestionText = "Delete the image saved to the hardware?";
const juce::String AppConstants::chooserTitle = "Choose an image file.";
const juce::String AppConstants::unsupportedFormatText =
    "Error :\nUnsupported file format.\n\nSupported formats:\nBMP, JPG, PNG, GIF.";
const juce::String AppConstants::openFailedText = "Error :\nFailed to open the file.";
const juce::String AppConstants::fileTooLargeText = "Error :\nFile size is too large.";
const juce::String AppConstants::transferFailedText = "Transfer failed.";
const juce::String AppConstants::deleteFailedText = "Delete failed.";
const juce::String AppConstants::noAccessText = "Error :\nNo access to the controller.";

} // namespace brevane

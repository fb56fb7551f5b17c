#pragma once

#include <juce_core/juce_core.h>

namespace brevane
{

/** The fixed texts of the program, built once before anything else runs and never changed. */
struct AppConstants final
{
    static const juce::String deviceName;
    static const juce::String applicationName;
    static const juce::String settingsApplicationName;
    static const juce::String settingsFileSuffix;
    static const juce::String settingsFolderName;
    static const juce::String macLibrarySubFolder;
    static const juce::String lastFolderKey;
    static const juce::String versionNumber;
    static const juce::String versionText;
    static const juce::String copyrightSign;
    static const juce::String copyrightText;
    static const juce::String dropPromptText;
    static const juce::String transferringText;
    static const juce::String transferSuccessText;
    static const juce::String deletingText;
    static const juce::String deleteSuccessText;
    static const juce::String deleteQuestionText;
    static const juce::String chooserTitle;
    static const juce::String unsupportedFormatText;
    static const juce::String openFailedText;
    static const juce::String fileTooLargeText;
    static const juce::String transferFailedText;
    static const juce::String deleteFailedText;
    static const juce::String noAccessText;
};

/** The private message that asks a running tool to quit, and the command id it becomes. */
static constexpr int quitRequestMessage = 0x8001;
static constexpr int quitRequestCommand = 0x8001;

/** The message by which a second start asks the running tool, on the quit request's way, to
    bring its window to the front. */
static constexpr int bringForwardMessage = 0x8002;

} // namespace brevane

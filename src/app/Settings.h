#pragma once

#include <juce_data_structures/juce_data_structures.h>

namespace brevane
{

/** The options of the user settings file: Halvard/Tarvik/Tarvik_Brevane.settings in the
    user's configuration folder ($XDG_CONFIG_HOME when it is an absolute path, else ~/.config;
    on Windows the roaming application data folder), in the framework's XML format, saved
    3000 ms after a change. */
juce::PropertiesFile::Options settingsOptions();

} // namespace brevane

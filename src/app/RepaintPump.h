#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace brevane
{

/** Whatever keeps the program's windows painting where the window system does not: under Wine,
    whose vertical blank never comes (the framework paints on it), a timer that paints what is
    pending 60 times a second. Nothing on Linux and on Windows itself. Message thread; lives as
    long as the windows. */
std::unique_ptr<juce::Timer> makeRepaintPump();

} // namespace brevane

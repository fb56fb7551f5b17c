#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace brevane
{

/** Asks every top-level window titled @p title to close, as its own close button would: the
    program's own windows and the system's file dialog (on Linux the desktop's, a window of a
    helper process, through the X server). Returns how many windows were asked. Message
    thread. */
int closeWindowsTitled (const juce::String& title);

} // namespace brevane

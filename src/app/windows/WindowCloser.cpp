#include "app/WindowCloser.h"

#include <windows.h>

namespace brevane
{

int closeWindowsTitled (const juce::String& title)
{
    // The system's file dialog and the framework's windows alike: each top-level window with the
    // title is asked to close as its close button would, which cancels a dialog.
    int asked = 0;
    const auto text = title.toStdString();
    for (HWND window = FindWindowExA (nullptr, nullptr, nullptr, text.c_str()); window != nullptr;
         window = FindWindowExA (nullptr, window, nullptr, text.c_str()))
        if (PostMessageA (window, WM_CLOSE, 0, 0) != 0)
            ++asked;
    return asked;
}

} // namespace brevane

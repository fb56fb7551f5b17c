#include "instance/InstanceGuard.h"

#include <windows.h>

namespace brevane
{

struct InstanceGuard::Native
{
    HANDLE mutex = nullptr; // whatever CreateMutexA gave, closed at the end
    bool held = false;
};

InstanceGuard::InstanceGuard (const juce::String& name)
    : native (std::make_unique<Native>())
{
    // Not owned and never waited on: while a handle to it is open, the name is taken.
    native->mutex = CreateMutexA (nullptr, FALSE, name.toRawUTF8());
    native->held = native->mutex != nullptr && GetLastError() != ERROR_ALREADY_EXISTS;
}

InstanceGuard::~InstanceGuard()
{
    if (native->mutex != nullptr)
        CloseHandle (native->mutex);
}

bool InstanceGuard::isHeld() const noexcept
{
    return native->held;
}

bool InstanceGuard::send (const juce::String& name, std::uint32_t message)
{
    // The copy that holds the guard has a main window with the guard's name as its title.
    const auto window = FindWindowA (nullptr, name.toRawUTF8());
    return window != nullptr && PostMessageA (window, message, 0, 0) != 0;
}

bool InstanceGuard::bringForward (const juce::String& name)
{
    // The process that the user has just started may hand the foreground on; the running copy
    // could not take it by itself.
    const auto window = FindWindowW (nullptr, name.toWideCharPointer());
    if (window == nullptr)
        return false;
    if (IsIconic (window))
        ShowWindow (window, SW_RESTORE);
    SetForegroundWindow (window);
    return true;
}

} // namespace brevane

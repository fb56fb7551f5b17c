#pragma once

// What the Windows halves of the controller share: text between the program's UTF-8 and the
// system's UTF-16, the system's reasons, and the user's places. Windows only.

#include <windows.h>

#include <string>

namespace brevane::sim::windows
{

std::wstring wide (const std::string& text);
std::string narrow (const std::wstring& text);

/** "@p what: <the system's text for @p error>" on one line. */
std::string systemError (const std::string& what, DWORD error = GetLastError());

/** The value of environment variable @p name; empty when it is unset. */
std::wstring environment (const wchar_t* name);

/** The user's local application data folder: %LOCALAPPDATA% when set and not empty, else the
    folder the system names for it; empty when neither is known. */
std::wstring localAppData();

/** Makes @p path and its missing parents. @return an empty string, else what failed. */
std::string makeFolders (const std::wstring& path);

} // namespace brevane::sim::windows

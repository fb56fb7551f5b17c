/*
 * Converts text between UTF-8 and UTF-16, words system errors, and finds or makes folders for the
 * Windows code. Text stays UTF-16 while it goes to and from the system and is narrowed for
 * messages. Functions that can fail in a way the user should read return the message, and an empty
 * string means success.
 */
#include "WindowsText.h"

#include <shlobj.h>

namespace brevane::sim::windows
{

std::wstring wide (const std::string& text)
{
    if (text.empty())
        return {};
    // The explicit length keeps the terminator out of the count. The first call only measures, the
    // second fills: the two bytes of "é" become one UTF-16 unit.
    const auto size = static_cast<int> (text.size());
    std::wstring result (
        static_cast<std::size_t> (MultiByteToWideChar (CP_UTF8, 0, text.data(), size, nullptr, 0)),
        L'\0');
    MultiByteToWideChar (CP_UTF8, 0, text.data(), size, result.data(),
                         static_cast<int> (result.size()));
    return result;
}

std::string narrow (const std::wstring& text)
{
    // The system's converter treats a length of 0 as an error, so empty text is answered here.
    if (text.empty())
        return {};
    const auto size = static_cast<int> (text.size());
    std::string result (static_cast<std::size_t> (WideCharToMultiByte (
                            CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr)),
                        '\0');
    WideCharToMultiByte (CP_UTF8, 0, text.data(), size, result.data(),
                         static_cast<int> (result.size()), nullptr, nullptr);
    return result;
}

std::string systemError (const std::string& what, DWORD error)
{
    wchar_t* message = nullptr;
    // The system allocates the buffer, hence the LocalFree below. Inserts such as %1 stay as they
    // are, because no arguments are passed for them.
    const auto length = FormatMessageW (
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, error, 0, reinterpret_cast<wchar_t*> (&message), 0, nullptr);
    std::wstring text = length > 0 ? std::wstring (message, length) : std::wstring();
    LocalFree (message);
    // System texts end in a full stop and a line break: "Access is denied.\r\n" becomes "Access is
    // denied".
    while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L'.'))
        text.pop_back();
    if (text.empty())
        text = L"error " + std::to_wstring (error);
    return what + ": " + narrow (text);
}

std::wstring environment (const wchar_t* name)
{
    const auto size = GetEnvironmentVariableW (name, nullptr, 0);
    if (size == 0)
        return {};
    std::wstring value (size, L'\0');
    // The first call counts the terminator and this one does not: for "abc" they return 4 and 3,
    // and the resize drops the extra character.
    value.resize (GetEnvironmentVariableW (name, value.data(), size));
    return value;
}

std::wstring localAppData()
{
    if (auto fromEnvironment = environment (L"LOCALAPPDATA"); !fromEnvironment.empty())
        return fromEnvironment;
    wchar_t* known = nullptr;
    std::wstring folder;
    if (SHGetKnownFolderPath (FOLDERID_LocalAppData, 0, nullptr, &known) == S_OK)
        folder = known;
    // The buffer has to be freed whether or not the call succeeded; null is allowed.
    CoTaskMemFree (known);
    return folder;
}

std::string makeFolders (const std::wstring& path)
{
    const auto attributes = GetFileAttributesW (path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES)
    {
        if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
            return {};
        return narrow (path) + " exists and is not a folder";
    }

    // Works upwards first: "C:\a\b" calls itself for "C:\a", which stops there because a colon
    // precedes its last separator. A double backslash, as at the start of a network path, stops it
    // too.
    const auto parentEnd = path.find_last_of (L"\\/");
    if (parentEnd != std::wstring::npos && parentEnd > 0 && path[parentEnd - 1] != L':' &&
        path[parentEnd - 1] != L'\\')
        if (auto problem = makeFolders (path.substr (0, parentEnd)); !problem.empty())
            return problem;
    // Another process may have made the folder since the check above, which is just as good.
    if (CreateDirectoryW (path.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS)
        return {};
    return systemError ("cannot make the folder " + narrow (path));
}

} // namespace brevane::sim::windows

#include "windows/DeviceDirectory.h"

#include "windows/UniqueHandle.h"

#include <filesystem>
#include <system_error>

#include <windows.h>

namespace brevane::kelhidcom
{
namespace
{
std::wstring environmentValue (const wchar_t* name)
{
    // The system's environment, not the C runtime's copy of it, so that every way of setting a
    // variable in this process is seen.
    std::wstring value (MAX_PATH, L'\0');
    for (;;)
    {
        const auto needed =
            GetEnvironmentVariableW (name, value.data(), static_cast<DWORD> (value.size()));
        if (needed < value.size())
        {
            value.resize (needed);
            return value;
        }
        value.resize (needed);
    }
}

std::optional<std::wstring> wideOf (std::string_view utf8)
{
    if (utf8.empty())
        return std::wstring();
    const auto size = static_cast<int> (utf8.size());
    const int length =
        MultiByteToWideChar (CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), size, nullptr, 0);
    if (length <= 0)
        return std::nullopt;
    std::wstring wide (static_cast<std::size_t> (length), L'\0');
    MultiByteToWideChar (CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), size, wide.data(), length);
    return wide;
}
} // namespace

std::string utf8Of (std::wstring_view text)
{
    if (text.empty())
        return {};
    const auto size = static_cast<int> (text.size());
    const int length =
        WideCharToMultiByte (CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
    std::string utf8 (static_cast<std::size_t> (length > 0 ? length : 0), '\0');
    WideCharToMultiByte (CP_UTF8, 0, text.data(), size, utf8.data(), length, nullptr, nullptr);
    return utf8;
}

std::wstring deviceDirectoryPath (std::string& whyNot)
{
    if (auto explicitDir = environmentValue (L"KELHIDCOM_DEVICE_DIR"); !explicitDir.empty())
        return explicitDir;

    const auto localData = environmentValue (L"LOCALAPPDATA");
    if (localData.empty())
        whyNot = "neither KELHIDCOM_DEVICE_DIR nor LOCALAPPDATA is set";
    return localData.empty() ? std::wstring() : localData + L"\\kelhidcom\\devices";
}

bool makeDeviceDirectory (const std::wstring& path, std::string& whyNot)
{
    std::error_code error;
    std::filesystem::create_directories (path, error);
    if (std::filesystem::is_directory (path))
        return true;
    whyNot = "cannot create " + utf8Of (path) + ": " + error.message();
    return false;
}

std::optional<std::wstring> pipeNameOfMarker (const std::wstring& path)
{
    // Shared for writing and deleting too: the device may rewrite or remove its marker at any
    // moment, and reading it must never stand in its way.
    const UniqueHandle file (CreateFileW (path.c_str(), GENERIC_READ,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                          nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid())
        return std::nullopt;

    // A pipe's full name has at most 256 characters; as UTF-8 with a line end, this is room
    // enough, and anything longer is not a marker.
    char content[1024];
    DWORD got = 0;
    const bool read = ReadFile (file.get(), content, sizeof (content), &got, nullptr) != 0;
    if (!read || got == sizeof (content))
        return std::nullopt;

    // Editors and shells on Windows like to begin UTF-8 with a byte order mark.
    std::string_view line (content, got);
    if (line.substr (0, 3) == "\xEF\xBB\xBF")
        line.remove_prefix (3);
    if (line.size() >= 1 && line.back() == '\n')
        line.remove_suffix (1);
    if (line.size() >= 1 && line.back() == '\r')
        line.remove_suffix (1);

    // Only a pipe on this machine, and only a plain name after its prefix: a backslash, a slash
    // or a dot folder there would let the path leave the pipes for another device of the system.
    static constexpr std::wstring_view localPipes = L"\\\\.\\pipe\\";
    const auto prefix = static_cast<int> (localPipes.size());
    auto name = wideOf (line);
    if (!name || name->size() <= localPipes.size() ||
        CompareStringOrdinal (name->c_str(), prefix, localPipes.data(), prefix, TRUE) != CSTR_EQUAL)
        return std::nullopt;
    for (auto i = localPipes.size(); i < name->size(); ++i)
    {
        const auto c = (*name)[i];
        if (c < L' ' || c == L'\\' || c == L'/')
            return std::nullopt;
    }
    if (const auto plain = name->substr (localPipes.size()); plain == L"." || plain == L"..")
        return std::nullopt;
    return name;
}

} // namespace brevane::kelhidcom

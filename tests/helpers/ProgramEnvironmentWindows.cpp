#include "helpers/ProgramEnvironment.h"

#include <windows.h>

#include <cstdlib>
#include <filesystem>

namespace brevane::test
{
namespace
{
std::string variable (const wchar_t* name)
{
    const wchar_t* value = ::_wgetenv (name);
    return value != nullptr ? std::filesystem::path (value).u8string() : std::string();
}

/** In the system's environment, which child processes inherit, and the C runtime's copy alike:
    the HID library reads both. */
void setVariable (const wchar_t* name, const std::wstring& value)
{
    SetEnvironmentVariableW (name, value.c_str());
    ::_wputenv_s (name, value.c_str());
}
} // namespace

// Windows has no XDG folders: the device directory alone is the program's.
ProgramEnvironment::ProgramEnvironment()
{
    if (std::getenv (childTestVariable) != nullptr)
        return;
    const auto folder = std::filesystem::temp_directory_path() /
                        ("brevane-program-" + std::to_string (GetCurrentProcessId()));
    root = folder.u8string();
    makeEmptyFolder (root);
    makeEmptyFolder ((folder / "devices").u8string());
    setVariable (L"KELHIDCOM_DEVICE_DIR", (folder / "devices").wstring());
}

ProgramEnvironment::~ProgramEnvironment()
{
    std::error_code ignored;
    if (!root.empty())
        std::filesystem::remove_all (std::filesystem::u8path (root), ignored);
}

std::string deviceFolder()
{
    return variable (L"KELHIDCOM_DEVICE_DIR");
}

std::string configFolder()
{
    return {};
}

std::string runtimeFolder()
{
    return {};
}

void makeEmptyFolder (const std::string& folder)
{
    std::error_code ignored;
    const auto path = std::filesystem::u8path (folder);
    std::filesystem::remove_all (path, ignored);
    std::filesystem::create_directory (path, ignored);
}

} // namespace brevane::test

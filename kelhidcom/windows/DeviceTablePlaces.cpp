// Where the device table lives on Windows: devices.d beside the programs (the installer's), the
// machine's folder under %PROGRAMDATA%, and the user's file under %APPDATA%, which roams with the
// user's profile as the tool's settings do. Paths are kept in UTF-8 and handed to the system as
// UTF-16, so that a user name outside the ANSI code page still works.
#include "hidinfo/DeviceTable.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include <windows.h>

namespace brevane::kelhidcom
{
namespace
{
namespace fs = std::filesystem;

/** An environment variable in UTF-8; empty when it is unset. */
std::string environment (const wchar_t* name)
{
    const wchar_t* value = ::_wgetenv (name);
    return value == nullptr ? std::string() : fs::path (value).u8string();
}

/** The `*.conf` files of @p folder in name order. */
std::vector<std::string> confFilesIn (const fs::path& folder)
{
    std::vector<std::string> files;
    std::error_code error;
    for (fs::directory_iterator it (folder, error), end; !error && it != end; it.increment (error))
    {
        const auto name = it->path().filename().u8string();
        if (name.size() > 5 && name.compare (name.size() - 5, 5, ".conf") == 0 && name[0] != '.')
            files.push_back (it->path().u8string());
    }
    std::sort (files.begin(), files.end());
    return files;
}
} // namespace

bool readTableFile (const std::string& path, std::string& text, std::string& whyNot)
{
    std::error_code error;
    const auto file = fs::u8path (path);
    if (!fs::is_regular_file (file, error))
    {
        whyNot = error ? error.message() : "not a regular file";
        return false;
    }
    if (fs::file_size (file, error) > maxTableFileBytes)
    {
        whyNot = "larger than 1 MiB";
        return false;
    }
    FILE* in = ::_wfopen (file.c_str(), L"rb");
    if (in == nullptr)
    {
        whyNot = std::strerror (errno);
        return false;
    }
    char buffer[4096];
    std::size_t got = 0;
    while ((got = std::fread (buffer, 1, sizeof (buffer), in)) > 0 &&
           text.size() + got <= maxTableFileBytes)
        text.append (buffer, got);
    if (std::ferror (in) != 0)
        whyNot = "read error";
    std::fclose (in);
    // Lines may end in CR LF; the line reader takes CR for white space.
    return whyNot.empty();
}

std::string shippedTableFolder()
{
    std::wstring program (MAX_PATH, L'\0');
    for (;;)
    {
        const auto length =
            ::GetModuleFileNameW (nullptr, program.data(), static_cast<DWORD> (program.size()));
        if (length == 0)
            return {};
        if (length < program.size())
        {
            program.resize (length);
            break;
        }
        program.resize (program.size() * 2);
    }
    return (fs::path (program).parent_path() / "devices.d").u8string();
}

std::vector<std::string> tableFiles()
{
    if (const auto only = environment (L"KELHIDCOM_DEVICE_TABLE"); !only.empty())
        return {only};

    std::vector<std::string> files;
    if (const auto shipped = shippedTableFolder(); !shipped.empty())
        files = confFilesIn (fs::u8path (shipped));
    if (const auto machine = environment (L"PROGRAMDATA"); !machine.empty())
        for (auto& file : confFilesIn (fs::u8path (machine) / "kelhidcom" / "devices.d"))
            files.push_back (std::move (file));
    // Anything in the user's file's place, so that a folder there is reported when it is read.
    std::error_code error;
    if (const auto user = userTablePath();
        fs::exists (fs::symlink_status (fs::u8path (user), error)))
        files.push_back (user);
    return files;
}

std::string userTablePath()
{
    if (const auto only = environment (L"KELHIDCOM_DEVICE_TABLE"); !only.empty())
        return only;
    return (fs::u8path (environment (L"APPDATA")) / "kelhidcom" / "devices.conf").u8string();
}

} // namespace brevane::kelhidcom

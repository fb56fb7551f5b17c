// What Windows shows of the programs and the library that the installer ships, read from the
// built files beside this program as Explorer and Apps read them: the version record, the desktop
// tool's icon, and which programs open a console window of their own.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace
{
namespace fs = std::filesystem;

fs::path besideThisProgram (const wchar_t* name)
{
    wchar_t self[MAX_PATH] = {};
    GetModuleFileNameW (nullptr, self, MAX_PATH);
    return fs::path (self).parent_path() / name;
}

/** The version record of a file: its fixed part and its texts, in the record's first language. */
class VersionRecord
{
public:
    explicit VersionRecord (const fs::path& file)
    {
        DWORD ignored = 0;
        const auto size = GetFileVersionInfoSizeW (file.c_str(), &ignored);
        if (size == 0)
            return;
        data.resize (size);
        if (!GetFileVersionInfoW (file.c_str(), 0, size, data.data()))
            data.clear();
    }

    bool present() const { return !data.empty(); }

    /** The file version of the fixed part, as major.minor.patch.build. */
    std::wstring fixedFileVersion() const
    {
        VS_FIXEDFILEINFO* fixed = nullptr;
        UINT length = 0;
        if (!query (L"\\", reinterpret_cast<void**> (&fixed), length) || length < sizeof *fixed)
            return {};
        return std::to_wstring (HIWORD (fixed->dwFileVersionMS)) + L"." +
               std::to_wstring (LOWORD (fixed->dwFileVersionMS)) + L"." +
               std::to_wstring (HIWORD (fixed->dwFileVersionLS)) + L"." +
               std::to_wstring (LOWORD (fixed->dwFileVersionLS));
    }

    std::wstring text (const wchar_t* key) const
    {
        struct Translation
        {
            WORD language;
            WORD codePage;
        }* translations = nullptr;
        UINT length = 0;
        if (!query (L"\\VarFileInfo\\Translation", reinterpret_cast<void**> (&translations),
                    length) ||
            length < sizeof *translations)
            return {};
        wchar_t path[128] = {};
        swprintf (path, 128, L"\\StringFileInfo\\%04x%04x\\%ls", translations->language,
                  translations->codePage, key);
        wchar_t* value = nullptr;
        if (!query (path, reinterpret_cast<void**> (&value), length) || length == 0)
            return {};
        return std::wstring (value, wcsnlen (value, length));
    }

private:
    bool query (const wchar_t* path, void** value, UINT& length) const
    {
        return present() &&
               VerQueryValueW (const_cast<BYTE*> (data.data()), path, value, &length) != 0;
    }

    std::vector<BYTE> data;
};

/** The subsystem field of a program's PE header; nothing when the file is not a 64-bit PE. */
std::optional<WORD> subsystemOf (const fs::path& program)
{
    std::ifstream file (program, std::ios::binary);
    IMAGE_DOS_HEADER dos{};
    if (!file.read (reinterpret_cast<char*> (&dos), sizeof dos) ||
        dos.e_magic != IMAGE_DOS_SIGNATURE)
        return std::nullopt;
    IMAGE_NT_HEADERS64 nt{};
    if (!file.seekg (dos.e_lfanew) || !file.read (reinterpret_cast<char*> (&nt), sizeof nt) ||
        nt.Signature != IMAGE_NT_SIGNATURE ||
        nt.OptionalHeader.Magic != IMAGE_NT_OPTIONAL_HDR64_MAGIC)
        return std::nullopt;
    return nt.OptionalHeader.Subsystem;
}

/** The pixel sizes of the first icon that a program holds (the one Explorer and Apps show), in
    the order of its icon directory. */
std::vector<int> iconSizesOf (const fs::path& program)
{
    const auto module = LoadLibraryExW (program.c_str(), nullptr,
                                        LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    if (module == nullptr)
        return {};
    // The first icon's directory, found while its name (a text here) is valid.
    struct Search
    {
        HMODULE module;
        HRSRC found = nullptr;
    } search{module};
    EnumResourceNamesW (
        module, MAKEINTRESOURCEW (14) /* RT_GROUP_ICON */,
        [] (HMODULE, LPCWSTR type, LPWSTR name, LONG_PTR context) -> BOOL
        {
            auto& s = *reinterpret_cast<Search*> (context);
            s.found = FindResourceW (s.module, name, type);
            return FALSE;
        },
        reinterpret_cast<LONG_PTR> (&search));
    std::vector<int> sizes;
    if (search.found != nullptr)
    {
        // Three words, then 14 bytes per image, the first its width (0 for 256).
        const auto* directory =
            static_cast<const BYTE*> (LockResource (LoadResource (module, search.found)));
        const auto length = SizeofResource (module, search.found);
        if (directory != nullptr && length >= 6)
        {
            WORD count = 0;
            std::memcpy (&count, directory + 4, sizeof count);
            for (WORD i = 0; i < count && 6u + 14u * (i + 1u) <= length; ++i)
                sizes.push_back (directory[6 + 14 * i] == 0 ? 256 : directory[6 + 14 * i]);
        }
    }
    FreeLibrary (module);
    return sizes;
}

struct Shipped
{
    const wchar_t* name;
    std::optional<WORD> subsystem; // nothing for the library
};

class ShippedFile : public testing::TestWithParam<Shipped>
{
};

TEST_P (ShippedFile, SaysWhatItIsWhoseAndWhichVersion)
{
    const auto file = besideThisProgram (GetParam().name);
    ASSERT_TRUE (fs::exists (file)) << file;
    const VersionRecord record (file);
    ASSERT_TRUE (record.present()) << "no version record in " << file;
    EXPECT_EQ (record.fixedFileVersion(), L"" BREVANE_VERSION L".0");
    EXPECT_EQ (record.text (L"FileVersion"), L"" BREVANE_VERSION);
    EXPECT_EQ (record.text (L"ProductVersion"), L"" BREVANE_VERSION);
    EXPECT_EQ (record.text (L"ProductName"), L"Brevane");
    EXPECT_EQ (record.text (L"CompanyName"), L"Halvard");
    EXPECT_FALSE (record.text (L"FileDescription").empty());
    EXPECT_EQ (record.text (L"LegalCopyright"), L"Copyright \u00a9 2026 Halvard");
}

TEST_P (ShippedFile, OpensAConsoleWindowOnlyWhenItIsACommandLineProgram)
{
    if (!GetParam().subsystem)
        GTEST_SKIP() << "a library";
    EXPECT_EQ (subsystemOf (besideThisProgram (GetParam().name)), GetParam().subsystem);
}

INSTANTIATE_TEST_SUITE_P (
    Installed, ShippedFile,
    testing::Values (Shipped{L"brevane.exe", IMAGE_SUBSYSTEM_WINDOWS_GUI},
                     Shipped{L"brevane-cli.exe", IMAGE_SUBSYSTEM_WINDOWS_CUI},
                     // Started from the Start menu or Explorer, the controller opens no console.
                     Shipped{L"tarvik-sim.exe", IMAGE_SUBSYSTEM_WINDOWS_GUI},
                     Shipped{L"kelhidcom.dll", std::nullopt}));

TEST (DesktopToolIcon, HoldsTheMarkAtEverySizeWindowsShows)
{
    EXPECT_EQ (iconSizesOf (besideThisProgram (L"brevane.exe")),
               (std::vector<int>{16, 32, 48, 256}));
}

} // namespace

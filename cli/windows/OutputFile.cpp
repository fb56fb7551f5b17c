// The image commands' output on Windows: a new file beside OUT, flushed, then ReplaceFileW (which
// keeps the old file's attributes and security) or a move into the free name.
#include "OutputFile.h"

#include <juce_core/juce_core.h>

#include <windows.h>

#include <memory>

namespace brevane::cli
{
namespace
{
// Lets unique_ptr own a HANDLE. It runs its deleter only on a non-null pointer, so CloseHandle
// never gets null.
struct HandleCloser
{
    void operator() (HANDLE handle) const noexcept { ::CloseHandle (handle); }
};
using Handle = std::unique_ptr<void, HandleCloser>;

// CreateFileW reports failure as INVALID_HANDLE_VALUE, not null. Mapping it to null lets callers
// test against nullptr and keeps the closer from running on it.
Handle own (HANDLE handle)
{
    return Handle (handle == INVALID_HANDLE_VALUE ? nullptr : handle);
}

std::wstring wide (const std::string& path)
{
    const auto text = juce::String::fromUTF8 (path.c_str());
    return std::wstring (text.toWideCharPointer());
}

/** The system's text for @p error, without its full stop and line end. */
std::string reason (DWORD error)
{
    wchar_t* text = nullptr;
    // With ALLOCATE_BUFFER the system allocates the text and stores its address in the pointer,
    // hence the cast and the LocalFree below. No arguments are passed, so inserts such as %1 must
    // be ignored.
    const auto length = ::FormatMessageW (
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, error, 0, reinterpret_cast<wchar_t*> (&text), 0, nullptr);
    auto message = length > 0 ? juce::String (text, length) : "error " + juce::String (error);
    if (text != nullptr)
        ::LocalFree (text);
    return message.trimEnd().trimCharactersAtEnd (".").toStdString();
}

// WriteFile takes a 32-bit count, so the data goes out in chunks of at most 1 GiB: 2.5 GiB takes
// at least three calls. On false, the cause is in GetLastError.
bool writeAll (HANDLE handle, const void* data, std::size_t size)
{
    const auto* bytes = static_cast<const char*> (data);
    while (size > 0)
    {
        const auto chunk = static_cast<DWORD> (std::min<std::size_t> (size, 1u << 30));
        DWORD written = 0;
        if (!::WriteFile (handle, bytes, chunk, &written, nullptr))
            return false;
        // A write that succeeds with zero bytes would repeat this loop forever. It sets no error
        // itself, so one is set for the callers to report.
        if (written == 0)
        {
            ::SetLastError (ERROR_WRITE_FAULT);
            return false;
        }
        bytes += written;
        size -= written;
    }
    return true;
}

/** The file that @p path names once its links are followed, when it exists. */
std::wstring finalPath (const std::wstring& path)
{
    // Zero access is enough to ask for the name, and backup semantics let a directory be opened
    // too.
    const auto file =
        own (::CreateFileW (path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (file == nullptr)
        return path;
    // When the buffer is too small the call returns the size needed with the terminator, otherwise
    // the length without it. A 300-character path first gives 301, the buffer grows to 302, and
    // the second call gives 300, which fits.
    std::wstring final (MAX_PATH, L'\0');
    for (;;)
    {
        const auto length = ::GetFinalPathNameByHandleW (file.get(), final.data(),
                                                         static_cast<DWORD> (final.size()), 0);
        if (length == 0)
            return path;
        if (length < final.size())
        {
            final.resize (length);
            return final;
        }
        final.resize (length + 1);
    }
}

/** Into a device, pipe or console: opened and written, never replaced. */
std::string writeInto (const std::wstring& path, const void* data, std::size_t size)
{
    const auto out =
        own (::CreateFileW (path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                            nullptr, OPEN_EXISTING, 0, nullptr));
    if (out == nullptr || !writeAll (out.get(), data, size))
        return reason (::GetLastError());
    return {};
}

std::string replaceFile (const std::wstring& path, bool exists, const void* data, std::size_t size)
{
    const auto slash = path.find_last_of (L"\\/");
    const auto folder = slash == std::wstring::npos ? std::wstring (L".") : path.substr (0, slash);
    std::wstring temporary (MAX_PATH, L'\0');
    // With 0 as the unique number the call also creates the empty file, which is why it is opened
    // below with TRUNCATE_EXISTING.
    if (::GetTempFileNameW (folder.c_str(), L"brv", 0, temporary.data()) == 0)
        return reason (::GetLastError());
    temporary.resize (std::wcslen (temporary.c_str()));

    // The error arrives as an argument, so it is read before DeleteFileW can overwrite it.
    const auto fail = [&temporary] (DWORD error)
    {
        ::DeleteFileW (temporary.c_str());
        return reason (error);
    };
    {
        // Opened without sharing, so this block must end and close the handle before the file can
        // be moved into place.
        const auto out = own (::CreateFileW (temporary.c_str(), GENERIC_WRITE, 0, nullptr,
                                             TRUNCATE_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (out == nullptr || !writeAll (out.get(), data, size) || !::FlushFileBuffers (out.get()))
            return fail (::GetLastError());
    }
    // The move has no flag to replace: if a file has taken the name since the check, it fails and
    // that file stays.
    const bool placed =
        exists ? ::ReplaceFileW (path.c_str(), temporary.c_str(), nullptr,
                                 REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr) != 0
               : ::MoveFileExW (temporary.c_str(), path.c_str(), MOVEFILE_WRITE_THROUGH) != 0;
    return placed ? std::string() : fail (::GetLastError());
}
} // namespace

// Returns an empty string on success, otherwise the reason to show.
std::string writeOutputFile (const std::string& path, const void* data, std::size_t size)
{
    // Following links first means the file behind a link is replaced, not the link itself.
    const auto target = finalPath (wide (path));
    {
        const auto probe = own (::CreateFileW (
            target.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
            OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
        // Directories count as disk files and are refused further down. A path that cannot be
        // opened leaves the probe null and is judged by its attributes.
        if (probe != nullptr && ::GetFileType (probe.get()) != FILE_TYPE_DISK)
            return writeInto (target, data, size);
    }
    const auto attributes = ::GetFileAttributesW (target.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
    {
        // Only a missing last name means a new file; a missing folder gives a different error and
        // is reported.
        const auto error = ::GetLastError();
        if (error != ERROR_FILE_NOT_FOUND)
            return reason (error);
        return replaceFile (target, false, data, size);
    }
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return "Is a directory"; // the system has no reason of its own for this
    // A read-only file is not replaced behind its back, as a plain write would refuse it.
    if ((attributes & FILE_ATTRIBUTE_READONLY) != 0)
        return reason (ERROR_ACCESS_DENIED);
    return replaceFile (target, true, data, size);
}

// The standard handle belongs to the process, so it is not wrapped in Handle and stays open.
std::string writeStandardOutput (const void* data, std::size_t size)
{
    const auto out = ::GetStdHandle (STD_OUTPUT_HANDLE);
    if (out == nullptr || out == INVALID_HANDLE_VALUE)
        return reason (ERROR_INVALID_HANDLE);
    return writeAll (out, data, size) ? std::string() : reason (::GetLastError());
}

// GetConsoleMode succeeds only on a console, so output redirected to a file or pipe gives false.
bool standardOutputIsTerminal()
{
    DWORD mode = 0;
    return ::GetConsoleMode (::GetStdHandle (STD_OUTPUT_HANDLE), &mode) != 0;
}

// Compares volume serial and file index, not text, so "out.bmp", ".\out.bmp" and a hard link to it
// all match. If either path cannot be opened, the answer is false.
bool sameFile (const std::string& a, const std::string& b)
{
    const auto identity = [] (const std::string& path, BY_HANDLE_FILE_INFORMATION& info)
    {
        const auto file = own (::CreateFileW (
            wide (path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
            OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
        return file != nullptr && ::GetFileInformationByHandle (file.get(), &info) != 0;
    };
    BY_HANDLE_FILE_INFORMATION first{}, second{};
    return identity (a, first) && identity (b, second) &&
           first.dwVolumeSerialNumber == second.dwVolumeSerialNumber &&
           first.nFileIndexHigh == second.nFileIndexHigh &&
           first.nFileIndexLow == second.nFileIndexLow;
}

} // namespace brevane::cli

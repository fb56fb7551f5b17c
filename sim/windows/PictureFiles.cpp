// The state folder on Windows: a folder of its own under the user's local application data,
// which is the user's alone.
#include "PictureStore.h"

#include "ControllerModel.h"
#include "WindowsText.h"

namespace brevane::sim
{

// Joins the folder and the file name wherever this class builds a path.
const char PictureStore::separator = '\\';

namespace
{
/** Closes a file handle when it goes. */
struct FileHandle
{
    // Takes over the handle, including the INVALID_HANDLE_VALUE that CreateFileW returns on
    // failure, so callers test isOpen() before they use it.
    explicit FileHandle (HANDLE handleToOwn)
        : handle (handleToOwn)
    {
    }
    ~FileHandle()
    {
        if (isOpen())
            CloseHandle (handle);
    }
    // A copy would close the same handle a second time.
    FileHandle (const FileHandle&) = delete;
    FileHandle& operator= (const FileHandle&) = delete;

    bool isOpen() const { return handle != INVALID_HANDLE_VALUE; }

    HANDLE handle;
};

std::string errorText (const std::string& what, const std::string& path)
{
    return windows::systemError (what + " " + path);
}
} // namespace

std::string PictureStore::defaultFolder()
{
    return windows::narrow (windows::localAppData() + L"\\tarvik-sim");
}

// Trailing separators go, so "D:\pics\\" becomes "D:\pics", while "C:\\" stops at "C:\" because
// the character before its last separator is the colon. A lone "\" stays too, as the loop needs
// more than one character.
PictureStore::PictureStore (std::string path)
    : folderPath (std::move (path))
{
    // Not the separator of a drive's root ("C:\"), which names a folder of its own.
    while (folderPath.size() > 1 && (folderPath.back() == '\\' || folderPath.back() == '/') &&
           folderPath[folderPath.size() - 2] != ':')
        folderPath.pop_back();
}

std::string PictureStore::prepare() const
{
    // With an empty folder the file paths would begin with the separator and so point at the root
    // of the current drive.
    if (folderPath.empty())
        return "the state folder has no name";
    if (auto problem = windows::makeFolders (windows::wide (folderPath)); !problem.empty())
        return "cannot make the state folder: " + problem;
    return {};
}

// An empty block with an empty problem means that nothing is stored yet; an empty block with a
// problem means that the file could not be used.
juce::MemoryBlock PictureStore::load (std::string& problem) const
{
    problem.clear();
    const auto path = picturePath();
    // Sharing is for reading only: the open fails while another handle has the file open for
    // writing, and nobody can write or replace it during the read.
    FileHandle file (CreateFileW (windows::wide (path).c_str(), GENERIC_READ, FILE_SHARE_READ,
                                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.isOpen())
    {
        if (const auto error = GetLastError();
            error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND)
            problem = windows::systemError ("cannot read " + path, error);
        return {};
    }

    LARGE_INTEGER size{};
    // A name can also open a device or a pipe, which has no file size to go by.
    if (GetFileType (file.handle) != FILE_TYPE_DISK || !GetFileSizeEx (file.handle, &size))
    {
        problem = path + " is not a readable file";
        return {};
    }
    // Checked before the block is allocated, so an oversized file costs no memory.
    if (size.QuadPart > static_cast<LONGLONG> (wire::maxPictureBytes))
    {
        problem = path + " is larger than the controller's picture memory";
        return {};
    }

    juce::MemoryBlock bytes (static_cast<std::size_t> (size.QuadPart));
    DWORD done = 0;
    // One call has to deliver the whole file; a shorter count is a failure, so half a picture is
    // never returned.
    if (!ReadFile (file.handle, bytes.getData(), static_cast<DWORD> (bytes.getSize()), &done,
                   nullptr) ||
        done != bytes.getSize())
    {
        problem = errorText ("cannot read", path);
        return {};
    }
    return bytes;
}

std::string PictureStore::remove() const
{
    const auto path = picturePath();
    // A file that is already absent counts as removed.
    if (!DeleteFileW (windows::wide (path).c_str()) && GetLastError() != ERROR_FILE_NOT_FOUND)
        return errorText ("cannot remove", path);
    return {};
}

// The data goes to a temporary file in the same folder, which then takes the place of the real one
// in a single move. If a step fails, the previous file keeps its content.
std::string PictureStore::replaceFile (const std::string& name, const void* data,
                                       std::size_t size) const
{
    const auto path = windows::wide (folderPath + separator + name);
    // For name "a.bin" and process 4321 this is ".a.bin.4321.tmp", so two processes do not write
    // to the same temporary file.
    const auto temporaryName =
        folderPath + separator + "." + name + "." + std::to_string (GetCurrentProcessId()) + ".tmp";
    const auto temporary = windows::wide (temporaryName);

    DeleteFileW (temporary.c_str()); // left over by a crash of this same process id
    std::string failure;
    {
        // CREATE_NEW refuses a file that is still there after the delete above, and share mode 0
        // keeps others out while it is written.
        FileHandle file (CreateFileW (temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                      FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!file.isOpen())
            return errorText ("cannot write", temporaryName);
        DWORD done = 0;
        // Flushed before the move, so that the final name does not come to stand for data not yet
        // on the disk.
        if (!WriteFile (file.handle, data, static_cast<DWORD> (size), &done, nullptr) ||
            done != size || !FlushFileBuffers (file.handle))
            failure = errorText ("cannot write", temporaryName);
    }
    // The handle was closed at the end of the block above; with its share mode of 0 the move would
    // fail while it was open.
    if (failure.empty() && !MoveFileExW (temporary.c_str(), path.c_str(),
                                         MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        failure = errorText ("cannot replace", windows::narrow (path));
    if (!failure.empty())
        DeleteFileW (temporary.c_str());
    return failure;
}

} // namespace brevane::sim

#include "image/acceptance/RegularFile.h"

#include <windows.h>

namespace brevane
{

PictureFailure regularFileFailure (const juce::String& path)
{
    // Pipes, consoles and devices by name: never opened, as opening a pipe would connect to it.
    if (path.startsWith ("\\\\.\\"))
        return PictureFailure::notAFile;

    const auto attributes = GetFileAttributesW (path.toWideCharPointer());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return PictureFailure::unreadable;
    if ((attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) != 0)
        return PictureFailure::notAFile;

    // Only a file on a disk is read to its end.
    const auto file = CreateFileW (path.toWideCharPointer(), 0,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                   OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return PictureFailure::unreadable;
    const auto type = GetFileType (file);
    CloseHandle (file);
    return type == FILE_TYPE_DISK ? PictureFailure::none : PictureFailure::notAFile;
}

} // namespace brevane

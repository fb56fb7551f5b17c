// The state folder on Linux: POSIX files, new ones for this user only.
#include "PictureStore.h"

#include "ControllerModel.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace brevane::sim
{

const char PictureStore::separator = '/';

namespace
{
std::string errorText (const std::string& what, const std::string& path)
{
    return what + " " + path + ": " + std::strerror (errno);
}

/** Makes @p path and its missing parents, new ones for this user only. */
bool makeFolders (const std::string& path)
{
    struct stat info
    {
    };
    if (stat (path.c_str(), &info) == 0)
    {
        if (S_ISDIR (info.st_mode))
            return true;
        // stat succeeded and left no error, so one is set for the message that prepare builds from
        // errno.
        errno = ENOTDIR;
        return false;
    }

    // Parents come first: for /a/b/c with only /a present, the call for /a/b makes that folder,
    // then this one makes c. The recursion ends at an existing folder, at the root's slash, or at
    // a relative name without a slash.
    const auto slash = path.find_last_of ('/');
    if (slash != std::string::npos && slash > 0 && !makeFolders (path.substr (0, slash)))
        return false;
    // EEXIST is accepted because another process may have made the folder since the stat above.
    return mkdir (path.c_str(), 0700) == 0 || errno == EEXIST;
}

// Flushes the folder's entries, so that a rename or removal in it survives a power loss. Failures
// are ignored: the change itself has already been made.
void syncFolder (const std::string& path)
{
    const auto fd = open (path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0)
    {
        fsync (fd);
        close (fd);
    }
}
} // namespace

std::string PictureStore::defaultFolder()
{
    // Relative values are to be ignored, like any XDG base directory variable.
    if (const auto* state = std::getenv ("XDG_STATE_HOME"); state != nullptr && state[0] == '/')
        return std::string (state) + "/tarvik-sim";
    if (const auto* home = std::getenv ("HOME"); home != nullptr && home[0] != '\0')
        return std::string (home) + "/.local/state/tarvik-sim";
    return "/tmp/tarvik-sim-" + std::to_string (getuid());
}

PictureStore::PictureStore (std::string path)
    : folderPath (std::move (path))
{
    // Lets file names be appended with one slash: "/x//" becomes "/x", while a lone "/" is kept.
    while (folderPath.size() > 1 && folderPath.back() == '/')
        folderPath.pop_back();
}

std::string PictureStore::prepare() const
{
    if (folderPath.empty())
        return "the state folder has no name";
    if (!makeFolders (folderPath))
        return errorText ("cannot make the state folder", folderPath);
    // Creating, renaming and removing files in a folder takes both write and search permission.
    if (access (folderPath.c_str(), W_OK | X_OK) != 0)
        return errorText ("cannot write in the state folder", folderPath);
    return {};
}

// A missing file is the normal state before the first picture: the block is empty and so is
// problem. With any other failure the block is empty too, and problem says why.
juce::MemoryBlock PictureStore::load (std::string& problem) const
{
    problem.clear();
    const auto path = picturePath();
    const auto fd = open (path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
    {
        if (errno != ENOENT)
            problem = errorText ("cannot read", path);
        return {};
    }

    juce::MemoryBlock bytes;
    struct stat info
    {
    };
    // Examines the opened descriptor, not the path, so the checks apply to the very file that is
    // read. The size limit comes before the allocation that depends on it.
    if (fstat (fd, &info) != 0 || !S_ISREG (info.st_mode))
        problem = path + " is not a readable file";
    else if (info.st_size > static_cast<off_t> (wire::maxPictureBytes))
        problem = path + " is larger than the controller's picture memory";
    else
    {
        bytes.setSize (static_cast<std::size_t> (info.st_size));
        std::size_t done = 0;
        while (done < bytes.getSize())
        {
            const auto n =
                read (fd, static_cast<char*> (bytes.getData()) + done, bytes.getSize() - done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            // A read may deliver less than was asked for, so the next one continues at this
            // offset.
            done += static_cast<std::size_t> (n);
        }
        if (done != bytes.getSize())
        {
            problem = errorText ("cannot read", path);
            bytes.reset();
        }
    }
    close (fd);
    return bytes;
}

// Succeeds when there is no picture to remove, so it can be repeated.
std::string PictureStore::remove() const
{
    const auto path = picturePath();
    if (unlink (path.c_str()) != 0 && errno != ENOENT)
        return errorText ("cannot remove", path);
    syncFolder (folderPath);
    return {};
}

// Writes a complete temporary file in the same folder and renames it over the old one. Readers
// therefore find either the old content or the new, never a mixture, and a failure before the
// rename leaves the old file untouched.
std::string PictureStore::replaceFile (const std::string& name, const void* data,
                                       std::size_t size) const
{
    const auto path = folderPath + "/" + name;
    const auto temporary = folderPath + "/." + name + "." + std::to_string (getpid()) + ".tmp";

    unlink (temporary.c_str()); // left over by a crash of this same process id
    const auto fd =
        open (temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return errorText ("cannot write", temporary);

    const auto* bytes = static_cast<const char*> (data);
    std::size_t done = 0;
    while (done < size)
    {
        const auto n = write (fd, bytes + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += static_cast<std::size_t> (n);
    }

    std::string failure;
    // The data must reach the disk before the rename; otherwise a power loss could leave the final
    // name on an incomplete file.
    if (done != size || fsync (fd) != 0)
        failure = errorText ("cannot write", temporary);
    // Closed in every case, but a failure here does not replace an earlier message.
    if (close (fd) != 0 && failure.empty())
        failure = errorText ("cannot write", temporary);
    if (failure.empty() && rename (temporary.c_str(), path.c_str()) != 0)
        failure = errorText ("cannot replace", path);

    if (!failure.empty())
        unlink (temporary.c_str());
    else
        syncFolder (folderPath);
    return failure;
}

} // namespace brevane::sim

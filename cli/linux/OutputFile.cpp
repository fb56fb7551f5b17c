// The image commands' output on POSIX systems: a new file beside OUT, fsync, rename.
#include "OutputFile.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <optional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace brevane::cli
{
namespace
{
/** A descriptor that is closed when dropped, unless it has been closed by hand first. */
class Descriptor final
{
public:
    explicit Descriptor (int fdToOwn) noexcept
        : fd (fdToOwn)
    {
    }
    ~Descriptor()
    {
        if (fd >= 0)
            ::close (fd);
    }
    Descriptor (const Descriptor&) = delete;
    Descriptor& operator= (const Descriptor&) = delete;

    int get() const noexcept { return fd; }

    /** Closes it, and says whether the system took every write (NFS reports a lost one here). */
    bool close() noexcept
    {
        const int closing = fd;
        fd = -1;
        return ::close (closing) == 0;
    }

private:
    int fd;
};

std::string reason (int error)
{
    return std::strerror (error);
}

/** Writes everything, across short writes and signals; false with errno set on failure. */
bool writeAll (int fd, const void* data, std::size_t size)
{
    const auto* bytes = static_cast<const char*> (data);
    while (size > 0)
    {
        const auto written = ::write (fd, bytes, size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
        {
            if (written == 0)
                errno = EIO;
            return false;
        }
        bytes += written;
        size -= static_cast<std::size_t> (written);
    }
    return true;
}

std::string folderOf (const std::string& path)
{
    const auto slash = path.find_last_of ('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr (0, slash);
}

/** The file that @p path leads to once its symbolic links are followed, also when the last one
    leads to a name that does not exist yet (that name is then made); nothing, with errno set,
    for a loop or a link that cannot be read. */
std::optional<std::string> followLinks (std::string path)
{
    for (int hops = 0; hops <= 40; ++hops)
    {
        struct stat info
        {
        };
        if (::lstat (path.c_str(), &info) != 0)
            return errno == ENOENT ? std::optional (path) : std::nullopt;
        if (!S_ISLNK (info.st_mode))
            return path;

        char target[PATH_MAX];
        const auto length = ::readlink (path.c_str(), target, sizeof (target));
        if (length < 0)
            return std::nullopt;
        if (static_cast<std::size_t> (length) >= sizeof (target))
        {
            errno = ENAMETOOLONG;
            return std::nullopt;
        }
        std::string next (target, static_cast<std::size_t> (length));
        path = next.front() == '/' ? next : folderOf (path) + "/" + next;
    }
    errno = ELOOP;
    return std::nullopt;
}

/** Into an existing device, FIFO, socket or terminal: opened and written, never replaced. */
std::string writeInto (const std::string& path, const void* data, std::size_t size)
{
    Descriptor out (::open (path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC));
    if (out.get() < 0 || !writeAll (out.get(), data, size))
        return reason (errno);
    return out.close() ? std::string() : reason (errno);
}

/** The permission bits that a new file gets from this process: 0666 less the umask. */
mode_t newFileMode()
{
    // The umask can only be read by setting it; nothing else makes files meanwhile.
    const auto mask = ::umask (0);
    ::umask (mask);
    return 0666 & ~mask;
}

/** A regular file, or a name with nothing there yet: a new file in the same folder, written,
    flushed, given the old file's owner and mode, then renamed over it. */
std::string replaceFile (const std::string& path, const struct stat* existing, const void* data,
                         std::size_t size)
{
    // A file the user may not write is not replaced behind its back, though the folder allows
    // it: what a plain write would refuse is refused.
    if (existing != nullptr && ::access (path.c_str(), W_OK) != 0)
        return reason (errno);

    auto temporary = folderOf (path) + "/.brevane-cli-XXXXXX";
    Descriptor out (::mkostemp (temporary.data(), O_CLOEXEC));
    if (out.get() < 0)
        return reason (errno);

    const auto fail = [&temporary] (int error)
    {
        ::unlink (temporary.c_str());
        return reason (error);
    };
    if (existing != nullptr)
    {
        // Only the superuser may give a file away; anyone else's new file is theirs already.
        [[maybe_unused]] const auto owned =
            ::fchown (out.get(), existing->st_uid, existing->st_gid);
    }
    const auto mode = existing != nullptr ? existing->st_mode & 07777 : newFileMode();
    if (::fchmod (out.get(), mode) != 0 || !writeAll (out.get(), data, size) ||
        ::fsync (out.get()) != 0)
        return fail (errno);
    if (!out.close())
        return fail (errno);
    if (::rename (temporary.c_str(), path.c_str()) != 0)
        return fail (errno);

    // The rename itself on the disk; a folder that cannot be synced has it there by now anyway.
    Descriptor folder (::open (folderOf (path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.get() >= 0)
        ::fsync (folder.get());
    return {};
}
} // namespace

std::string writeOutputFile (const std::string& path, const void* data, std::size_t size)
{
    const auto target = followLinks (path);
    if (!target)
        return reason (errno);

    struct stat info
    {
    };
    if (::stat (target->c_str(), &info) != 0)
    {
        if (errno != ENOENT)
            return reason (errno);
        return replaceFile (*target, nullptr, data, size);
    }
    if (S_ISDIR (info.st_mode))
        return reason (EISDIR);
    if (!S_ISREG (info.st_mode))
        return writeInto (*target, data, size);
    return replaceFile (*target, &info, data, size);
}

std::string writeStandardOutput (const void* data, std::size_t size)
{
    return writeAll (STDOUT_FILENO, data, size) ? std::string() : reason (errno);
}

bool standardOutputIsTerminal()
{
    return ::isatty (STDOUT_FILENO) != 0;
}

bool sameFile (const std::string& a, const std::string& b)
{
    struct stat first
    {
    }, second{};
    return ::stat (a.c_str(), &first) == 0 && ::stat (b.c_str(), &second) == 0 &&
           first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

} // namespace brevane::cli

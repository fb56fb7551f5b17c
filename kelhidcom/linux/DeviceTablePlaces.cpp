// Where the device table lives on Linux: the shipped folder under the install prefix, the
// administrator's folder in /etc, and the user's file under the XDG configuration folder.
#include "hidinfo/DeviceTable.h"
#include "linux/UniqueFd.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#ifndef KELHIDCOM_DATADIR
#define KELHIDCOM_DATADIR "/usr/share"
#endif

namespace brevane::kelhidcom
{
namespace
{
std::string homeFolder()
{
    if (const char* home = std::getenv ("HOME"); home != nullptr && *home != '\0')
        return home;

    passwd entry{};
    passwd* found = nullptr;
    char buffer[4096];
    if (::getpwuid_r (::getuid(), &entry, buffer, sizeof (buffer), &found) == 0 &&
        found != nullptr && found->pw_dir != nullptr)
        return found->pw_dir;
    return {};
}

/** The `*.conf` files of @p folder in name order. */
std::vector<std::string> confFilesIn (const std::string& folder)
{
    std::vector<std::string> names;
    if (DIR* directory = ::opendir (folder.c_str()))
    {
        while (const dirent* item = ::readdir (directory))
        {
            const std::string name (item->d_name);
            if (name.size() > 5 && name.compare (name.size() - 5, 5, ".conf") == 0 &&
                name[0] != '.')
                names.push_back (name);
        }
        ::closedir (directory);
    }
    std::sort (names.begin(), names.end());
    for (auto& name : names)
        name = folder + "/" + name;
    return names;
}

/** True when something is at @p path: a file of any kind, or a link that leads somewhere or in
    a loop. Only a name that leads nowhere is left out, so that a folder, a FIFO or a link loop
    in the file's place is reported when it is read, not skipped in silence. */
bool somethingAt (const std::string& path)
{
    struct stat info
    {
    };
    return ::stat (path.c_str(), &info) == 0 || errno != ENOENT;
}

} // namespace

bool readTableFile (const std::string& path, std::string& text, std::string& whyNot)
{
    const UniqueFd file (::open (path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    const int fd = file.get();
    if (fd < 0)
    {
        whyNot = std::strerror (errno);
        return false;
    }
    struct stat info
    {
    };
    if (::fstat (fd, &info) != 0 || !S_ISREG (info.st_mode))
        whyNot = "not a regular file";
    else if (static_cast<std::uint64_t> (info.st_size) > maxTableFileBytes)
        whyNot = "larger than 1 MiB";
    else
    {
        char buffer[4096];
        for (;;)
        {
            const auto got = ::read (fd, buffer, sizeof (buffer));
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0)
            {
                whyNot = std::strerror (errno);
                break;
            }
            if (got == 0 || text.size() + static_cast<std::size_t> (got) > maxTableFileBytes)
                break;
            text.append (buffer, static_cast<std::size_t> (got));
        }
    }
    return whyNot.empty();
}
std::string shippedTableFolder()
{
    // The install prefix is where the running program is: a package puts it in /usr/bin, an
    // installation into a home folder in ~/.local/bin. A program that is not in a bin folder
    // (one in the build tree) falls back to the prefix it was built for.
    char exe[4096];
    const auto length = ::readlink ("/proc/self/exe", exe, sizeof (exe) - 1);
    if (length > 0)
    {
        std::string path (exe, static_cast<std::size_t> (length));
        const auto folder = path.substr (0, path.find_last_of ('/'));
        const auto slash = folder.find_last_of ('/');
        if (slash != std::string::npos && folder.compare (slash, std::string::npos, "/bin") == 0)
            return folder.substr (0, slash) + "/share/kelhidcom/devices.d";
    }
    return std::string (KELHIDCOM_DATADIR) + "/kelhidcom/devices.d";
}

std::vector<std::string> tableFiles()
{
    if (const char* only = std::getenv ("KELHIDCOM_DEVICE_TABLE"); only != nullptr && *only != '\0')
        return {only};

    auto files = confFilesIn (shippedTableFolder());
    for (auto& file : confFilesIn ("/etc/kelhidcom/devices.d"))
        files.push_back (std::move (file));
    if (const auto user = userTablePath(); somethingAt (user))
        files.push_back (user);
    return files;
}

std::string userTablePath()
{
    if (const char* only = std::getenv ("KELHIDCOM_DEVICE_TABLE"); only != nullptr && *only != '\0')
        return only;

    std::string config;
    if (const char* xdg = std::getenv ("XDG_CONFIG_HOME"); xdg != nullptr && *xdg == '/')
        config = xdg;
    else
        config = homeFolder() + "/.config";
    return config + "/kelhidcom/devices.conf";
}

} // namespace brevane::kelhidcom

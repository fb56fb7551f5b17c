/*
 * Chooses the folder that holds the device's endpoint and makes sure it is fit for use. The path
 * comes from the first environment variable that applies, else from a per-user name under /tmp.
 * Preparing it creates the folder if needed, then checks type, owner and mode in turn; the first
 * problem comes back as text, an empty string means success.
 */
#include "DeviceDirectory.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace brevane::sim
{

std::string deviceDirectoryPath()
{
    if (const auto* chosen = std::getenv ("KELHIDCOM_DEVICE_DIR");
        chosen != nullptr && chosen[0] != '\0')
        return chosen;
    if (const auto* runtime = std::getenv ("XDG_RUNTIME_DIR"); runtime != nullptr)
        return std::string (runtime) + "/kelhidcom";
    return "/tmp/kelhidcom-" + std::to_string (getuid());
}

std::string prepareDeviceDirectory (const std::string& path)
{
    // An existing folder is no error yet: mkdir leaves its owner and mode as they were, so the
    // checks below decide.
    if (mkdir (path.c_str(), 0700) != 0 && errno != EEXIST)
        return "cannot create the device directory " + path + ": " + std::strerror (errno);

    // Not followed: a link planted in a shared folder such as /tmp could point anywhere.
    struct stat info
    {
    };
    if (lstat (path.c_str(), &info) != 0)
        return "cannot examine the device directory " + path + ": " + std::strerror (errno);
    if (!S_ISDIR (info.st_mode))
        return "the device directory " + path + " is not a directory; refusing to use it";
    if (info.st_uid != getuid())
        return "the device directory " + path + " belongs to user " + std::to_string (info.st_uid) +
               ", not to us; refusing to use it";
    if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return "the device directory " + path +
               " can be written by group or others; refusing to use it (chmod go-w it)";
    return {};
}

} // namespace brevane::sim

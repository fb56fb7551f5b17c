/*
 * Picks the directory of the virtual devices from the environment and opens it, refusing one that
 * others could tamper with. The caller owns the descriptor it gets.
 */
#include "linux/DeviceDirectory.h"

#include "linux/UniqueFd.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace brevane::kelhidcom
{

std::string deviceDirectoryPath()
{
    if (const char* explicitDir = std::getenv ("KELHIDCOM_DEVICE_DIR");
        explicitDir != nullptr && *explicitDir != '\0')
        return explicitDir;

    if (const char* runtimeDir = std::getenv ("XDG_RUNTIME_DIR"); runtimeDir != nullptr)
        return std::string (runtimeDir) + "/kelhidcom";

    return "/tmp/kelhidcom-" + std::to_string (getuid());
}

int openDeviceDirectory (const std::string& path, std::string& whyNot)
{
    // mkdir makes only the last part of the path, so a missing parent fails here. EEXIST is let
    // through for anything that has the name, even a plain file; the open and the checks below
    // sort that out.
    if (::mkdir (path.c_str(), 0700) != 0 && errno != EEXIST)
    {
        whyNot = "cannot create " + path + ": " + std::strerror (errno);
        return -1;
    }

    // Checked on the open descriptor, so that what is checked is what gets used.
    UniqueFd fd (::open (path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd.valid())
    {
        whyNot = path + " is not a directory that can be opened: " + std::strerror (errno);
        return -1;
    }

    struct stat info
    {
    };
    if (::fstat (fd.get(), &info) != 0 || !S_ISDIR (info.st_mode))
        whyNot = path + " is not a directory";
    else if (info.st_uid != ::geteuid())
        whyNot = path + " is not owned by the current user";
    else if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        whyNot = path + " is writable by group or others";
    else
        return fd.release();
    // Reached only when a check has failed; fd still holds the descriptor and closes it on the way
    // out.
    return -1;
}

} // namespace brevane::kelhidcom

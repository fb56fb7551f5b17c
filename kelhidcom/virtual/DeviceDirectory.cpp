/*
 * Names the directory that holds the device sockets, opens it after checking its owner and mode,
 * and reads a device type out of a socket's file name. The functions share no state. Opening
 * returns a descriptor that the caller must close, or -1 with the reason in whyNot.
 */
#include "DeviceDirectory.h"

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
    // A variable set to nothing counts as unset.
    if (const char* explicitDir = std::getenv ("KELHIDCOM_DEVICE_DIR");
        explicitDir != nullptr && *explicitDir != '\0')
        return explicitDir;

    if (const char* runtimeDir = std::getenv ("XDG_RUNTIME_DIR"); runtimeDir != nullptr)
        return std::string (runtimeDir) + "/kelhidcom";

    return "/tmp/kelhidcom-" + std::to_string (getuid());
}

int openDeviceDirectory (const std::string& path, std::string& whyNot)
{
    // A directory that is already there is accepted, but mode 0700 applies only to one made here,
    // so the checks further down decide about the other.
    if (::mkdir (path.c_str(), 0700) != 0 && errno != EEXIST)
    {
        whyNot = "cannot create " + path + ": " + std::strerror (errno);
        return -1;
    }

    // Checked on the open descriptor, so that what is checked is what gets used.
    const int fd = ::open (path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
    {
        whyNot = path + " is not a directory that can be opened: " + std::strerror (errno);
        return -1;
    }

    struct stat info
    {
    };
    if (::fstat (fd, &info) != 0 || !S_ISDIR (info.st_mode))
        whyNot = path + " is not a directory";
    else if (info.st_uid != ::geteuid())
        whyNot = path + " is not owned by the current user";
    else if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        whyNot = path + " is writable by group or others";
    else
        return fd;

    ::close (fd);
    return -1;
}

std::optional<std::int32_t> deviceTypeOfName (const std::string& name)
{
    static constexpr const char* suffix = ".sock";
    static constexpr std::size_t suffixLength = 5;
    static constexpr std::size_t maxLabelLength = 32;

    if (name.size() <= suffixLength ||
        name.compare (name.size() - suffixLength, suffixLength, suffix) != 0)
        return std::nullopt;

    const auto stem = name.substr (0, name.size() - suffixLength);
    // The first dash ends the type, so a label may hold dashes itself: 12-left-pad.sock gives type
    // 12 and label left-pad.
    const auto dash = stem.find ('-');
    if (dash == std::string::npos || dash == 0)
        return std::nullopt;

    std::int64_t type = 0;
    for (std::size_t i = 0; i < dash; ++i)
    {
        const char c = stem[i];
        if (c < '0' || c > '9')
            return std::nullopt;
        type = type * 10 + (c - '0');
        // Tested after each digit, so the 64-bit value cannot overflow however many digits follow:
        // 2147483648 is refused at its tenth digit.
        if (type > INT32_MAX)
            return std::nullopt;
    }

    // For 12-.sock the stem has 3 characters and the dash is at 2, so the length is 0 and the name
    // is refused.
    const auto labelLength = stem.size() - dash - 1;
    if (labelLength < 1 || labelLength > maxLabelLength)
        return std::nullopt;

    for (std::size_t i = dash + 1; i < stem.size(); ++i)
    {
        const char c = stem[i];
        const bool allowed = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                             (c >= '0' && c <= '9') || c == '_' || c == '-';
        if (!allowed)
            return std::nullopt;
    }
    return static_cast<std::int32_t> (type);
}

} // namespace brevane::kelhidcom

#pragma once

#include <string>

namespace brevane::kelhidcom
{

/** Where virtual devices live: $KELHIDCOM_DEVICE_DIR when set and not empty, else
    $XDG_RUNTIME_DIR/kelhidcom when XDG_RUNTIME_DIR is set, else /tmp/kelhidcom-<uid>. */
std::string deviceDirectoryPath();

/** Opens the device directory, creating it with mode 0700 when it is missing. Returns an open
    directory descriptor, or -1 with the reason in @p whyNot when the directory cannot be
    used: it is not a directory, not owned by the current user, or writable by group or
    others (anyone else could then plant a device). */
int openDeviceDirectory (const std::string& path, std::string& whyNot);

} // namespace brevane::kelhidcom

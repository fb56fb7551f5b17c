#pragma once

#include <string>

namespace brevane::sim
{

/** The folder D where virtual devices announce themselves: $KELHIDCOM_DEVICE_DIR when set and
    not empty; else on Linux $XDG_RUNTIME_DIR/kelhidcom when XDG_RUNTIME_DIR is set, else
    /tmp/kelhidcom-<uid>; on Windows %LOCALAPPDATA%\kelhidcom\devices. */
std::string deviceDirectoryPath();

/** Creates @p path when it is missing (on Linux with mode 0700), then checks that it can be
    used: on Linux a directory owned by this user that nobody else can write to, so that no other
    user can plant or take over a device; on Windows a folder (the library checks whose each
    device is). @return an empty string when it can be used, else a one-line reason. */
std::string prepareDeviceDirectory (const std::string& path);

} // namespace brevane::sim

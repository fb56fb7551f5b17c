#pragma once

#include <string>

namespace brevane::sim
{

/** The folder D where virtual devices put their sockets: $KELHIDCOM_DEVICE_DIR when set and
    not empty, else $XDG_RUNTIME_DIR/kelhidcom when XDG_RUNTIME_DIR is set, else
    /tmp/kelhidcom-<uid>. */
std::string deviceDirectoryPath();

/** Creates @p path (mode 0700) when it is missing, then checks that it is a directory owned
    by this user that nobody else can write to, so that no other user can plant or take over
    a device. @return an empty string when it can be used, else a one-line reason. */
std::string prepareDeviceDirectory (const std::string& path);

} // namespace brevane::sim

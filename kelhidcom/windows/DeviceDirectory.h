#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace brevane::kelhidcom
{

/** Where virtual devices live on Windows: %KELHIDCOM_DEVICE_DIR% when set and not empty, else
    %LOCALAPPDATA%\kelhidcom\devices. Empty, with the reason in @p whyNot, when neither is set. */
std::wstring deviceDirectoryPath (std::string& whyNot);

/** Creates the device directory and whatever of its parents is missing. Returns false with the
    reason in @p whyNot when it is still not a directory afterwards. */
bool makeDeviceDirectory (const std::wstring& path, std::string& whyNot);

/** The name of the pipe that a marker file names: its content, UTF-8 on one line (a byte order
    mark before it and a line end after it are allowed). Nothing when the file cannot be read, is
   longer than a pipe name can be, or does not name a pipe on this machine (`\\.\pipe\` and a name):
   a marker is never followed to another machine. */
std::optional<std::wstring> pipeNameOfMarker (const std::wstring& path);

/** UTF-8 of a wide string from the system (file names, for messages and the name rules). */
std::string utf8Of (std::wstring_view text);

} // namespace brevane::kelhidcom

/*
 * Chooses the device directory from the environment variable, else from the local application data
 * folder, and creates it on request, reporting problems as text.
 */
#include "DeviceDirectory.h"

#include "WindowsText.h"

namespace brevane::sim
{

std::string deviceDirectoryPath()
{
    if (auto chosen = windows::environment (L"KELHIDCOM_DEVICE_DIR"); !chosen.empty())
        return windows::narrow (chosen);
    const auto local = windows::localAppData();
    // An empty path means that neither source is known; prepareDeviceDirectory turns it into a
    // message.
    return local.empty() ? std::string() : windows::narrow (local + L"\\kelhidcom\\devices");
}

std::string prepareDeviceDirectory (const std::string& path)
{
    if (path.empty())
        return "no device directory: KELHIDCOM_DEVICE_DIR is not set and the local application "
               "data folder is not known";
    if (auto problem = windows::makeFolders (windows::wide (path)); !problem.empty())
        return "cannot create the device directory: " + problem;
    return {};
}

} // namespace brevane::sim

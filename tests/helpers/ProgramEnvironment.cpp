/*
 * Points the program's device, configuration and runtime variables at fresh folders under one
 * temporary root, which the destructor removes. The folder functions read the environment again on
 * each call, so they also give the right answer in a child process that inherited its values.
 */
#include "helpers/ProgramEnvironment.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include <sys/stat.h>

namespace brevane::test
{
namespace
{
std::string variable (const char* name)
{
    const char* value = std::getenv (name);
    return value != nullptr ? value : "";
}
} // namespace

ProgramEnvironment::ProgramEnvironment()
{
    // root stays empty in a child, so its destructor leaves the parent's folders alone.
    if (std::getenv (childTestVariable) != nullptr)
        return;
    std::string pattern =
        (std::filesystem::temp_directory_path() / "brevane-program-XXXXXX").string();
    if (::mkdtemp (pattern.data()) == nullptr)
    {
        std::perror ("mkdtemp");
        // Going on would leave the variables at the user's own folders.
        std::exit (1);
    }
    root = pattern;
    const std::pair<const char*, const char*> folders[] = {{"KELHIDCOM_DEVICE_DIR", "/devices"},
                                                           {"XDG_CONFIG_HOME", "/config"},
                                                           {"XDG_RUNTIME_DIR", "/runtime"}};
    for (const auto& [name, folder] : folders)
    {
        const auto path = root + folder;
        makeEmptyFolder (path);
        ::setenv (name, path.c_str(), 1);
    }
}

ProgramEnvironment::~ProgramEnvironment()
{
    if (root.empty())
        return;
    std::error_code ignored;
    // Removing the entries needs write and search permission on root, which a test may have taken
    // away.
    std::filesystem::permissions (root, std::filesystem::perms::owner_all, ignored);
    std::filesystem::remove_all (root, ignored);
}

std::string deviceFolder()
{
    return variable ("KELHIDCOM_DEVICE_DIR");
}

std::string configFolder()
{
    return variable ("XDG_CONFIG_HOME");
}

std::string runtimeFolder()
{
    return variable ("XDG_RUNTIME_DIR");
}

void makeEmptyFolder (const std::string& folder)
{
    // Not the framework's file operations: they pass over socket files.
    std::error_code ignored;
    // A folder that does not exist is no error here. mkdir makes one level only, so the parent
    // must exist.
    std::filesystem::remove_all (folder, ignored);
    ::mkdir (folder.c_str(), 0700);
}

} // namespace brevane::test

#include "helpers/Process.h"
#include "helpers/Wait.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace brevane::test
{

Process::Process (const std::vector<std::string>& argv,
                  const std::vector<std::pair<std::string, std::string>>& environment)
{
    std::vector<std::string> variables;
    for (char** e = environ; *e != nullptr; ++e)
    {
        const std::string entry (*e);
        const auto name = entry.substr (0, entry.find ('='));
        bool replaced = false;
        for (const auto& [key, value] : environment)
            replaced = replaced || key == name;
        if (!replaced)
            variables.push_back (entry);
    }
    for (const auto& [key, value] : environment)
        if (!value.empty())
            variables.push_back (key + "=" + value); // an empty value removes the variable

    std::vector<char*> args, env;
    for (const auto& a : argv)
        args.push_back (const_cast<char*> (a.c_str()));
    args.push_back (nullptr);
    for (auto& v : variables)
        env.push_back (v.data());
    env.push_back (nullptr);

    if (posix_spawn (&child, args[0], nullptr, nullptr, args.data(), env.data()) != 0)
        child = -1;
}

Process::~Process()
{
    if (child > 0 && !status)
    {
        kill (child, SIGKILL);
        waitForExit (std::chrono::seconds (10));
    }
}

std::optional<int> Process::waitForExit (std::chrono::milliseconds limit)
{
    if (status || child <= 0)
        return status;

    bool lost = false;
    waitUntil (
        [this, &lost]
        {
            int raw = 0;
            const auto result = waitpid (child, &raw, WNOHANG);
            if (result == child)
                status = WIFEXITED (raw) ? WEXITSTATUS (raw) : 128 + WTERMSIG (raw);
            lost = result < 0;
            return status.has_value() || lost;
        },
        limit);
    return status;
}

bool Process::isRunning()
{
    return !waitForExit (std::chrono::milliseconds (0)).has_value() && child > 0;
}

void Process::signal (int signalNumber)
{
    if (child > 0 && !status)
        kill (child, signalNumber);
}

TemporaryFolder::TemporaryFolder()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "brevane-test-XXXXXX").string();
    if (mkdtemp (pattern.data()) != nullptr)
        folder = pattern;
}

TemporaryFolder::~TemporaryFolder()
{
    std::error_code ignored;
    if (!folder.empty())
        std::filesystem::remove_all (folder, ignored);
}

} // namespace brevane::test

#include <fstream>
#include <iterator>

namespace brevane::test
{
std::vector<char> fileBytes (const std::string& path)
{
    std::ifstream in (path, std::ios::binary);
    return {std::istreambuf_iterator<char> (in), std::istreambuf_iterator<char>()};
}
} // namespace brevane::test

#include "helpers/Process.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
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

    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;)
    {
        int raw = 0;
        const auto result = waitpid (child, &raw, WNOHANG);
        if (result == child)
        {
            status = WIFEXITED (raw) ? WEXITSTATUS (raw) : 128 + WTERMSIG (raw);
            return status;
        }
        if (result < 0 || std::chrono::steady_clock::now() >= deadline)
            return std::nullopt;
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    }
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

bool waitUntil (const std::function<bool()>& condition, std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition())
    {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    }
    return true;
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

namespace brevane::test
{
ProgramOutput runToEnd (const std::vector<std::string>& argv,
                        const std::vector<std::pair<std::string, std::string>>& environment,
                        std::chrono::milliseconds limit)
{
    TemporaryFolder scratch;
    const auto out = scratch.path() + "/out", err = scratch.path() + "/err";
    std::vector<std::string> shell{"/bin/sh", "-c",
                                   "exec \"$0\" \"$@\" >'" + out + "' 2>'" + err + "'"};
    shell.insert (shell.end(), argv.begin(), argv.end());
    ProgramOutput result;
    {
        Process process (shell, environment);
        result.status = process.waitForExit (limit).value_or (-1);
    }
    const auto text = [] (const std::string& path)
    {
        const auto bytes = fileBytes (path);
        return std::string (bytes.begin(), bytes.end());
    };
    result.out = text (out);
    result.err = text (err);
    return result;
}
} // namespace brevane::test

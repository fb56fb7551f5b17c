/*
 * Starts child processes with posix_spawn and collects their exit status and output. The
 * constructor builds the child's environment and argument list, and waitForExit polls waitpid and
 * keeps the result in status. The other methods consult that field, because a reaped pid no longer
 * belongs to this child and must not be signalled. Captured output goes to files in a
 * TemporaryFolder, so it can be read while the child runs and no full pipe can block it.
 */
#include "helpers/Process.h"
#include "helpers/Wait.h"

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace brevane::test
{

TemporaryFolder::TemporaryFolder()
{
    // mkdtemp replaces the X's in place, so the pattern must be a writable string. On failure
    // folder stays empty and the destructor removes nothing.
    std::string pattern = (std::filesystem::temp_directory_path() / "brevane-test-XXXXXX").string();
    if (mkdtemp (pattern.data()) != nullptr)
        folder = pattern;
}

TemporaryFolder::~TemporaryFolder()
{
    // Not the framework's file operations: they pass over socket files.
    std::error_code ignored;
    if (!folder.empty())
        std::filesystem::remove_all (folder, ignored);
}

//==============================================================================
Process::Process (const std::vector<std::string>& argv, const Environment& environment,
                  Output output)
{
    const auto changed = [&environment] (const std::string& name)
    {
        for (const auto& entry : environment)
            if (entry.first == name)
                return true;
        return false;
    };

    std::vector<std::string> variables;
    for (char** e = environ; *e != nullptr; ++e)
    {
        const std::string entry (*e);
        // A listed name is dropped here even when its new value is empty; that is how a variable
        // gets removed.
        if (!changed (entry.substr (0, entry.find ('='))))
            variables.push_back (entry);
    }
    // Only the last entry of a name counts: with {"A", "1"} then {"A", ""}, the first is
    // overridden and the second is empty, so the child has no A.
    for (std::size_t i = 0; i < environment.size(); ++i)
    {
        const auto& [key, value] = environment[i];
        bool overridden = false;
        for (std::size_t later = i + 1; later < environment.size(); ++later)
            overridden = overridden || environment[later].first == key;
        if (!overridden && !value.empty())
            variables.push_back (key + "=" + value);
    }

    // These hold pointers into argv and variables, so neither may change before the spawn. Both
    // arrays must end in a null pointer.
    std::vector<char*> args, env;
    for (const auto& a : argv)
        args.push_back (const_cast<char*> (a.c_str()));
    args.push_back (nullptr);
    for (auto& v : variables)
        env.push_back (v.data());
    env.push_back (nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    if (output == Output::captured)
    {
        capture = std::make_unique<TemporaryFolder>();
        const auto out = capture->path() + "/out", err = capture->path() + "/err";
        posix_spawn_file_actions_addopen (&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                          0600);
        posix_spawn_file_actions_addopen (&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                          0600);
    }
    // The empty check comes first, since args[0] would then be null. posix_spawn does not search
    // PATH, so argv[0] must be a path.
    if (argv.empty() ||
        posix_spawn (&child, args[0], &actions, nullptr, args.data(), env.data()) != 0)
        child = -1;
    posix_spawn_file_actions_destroy (&actions);
}

Process::~Process()
{
    // Without a status the child is not yet reaped, so it is killed and then waited for, which
    // keeps it from staying a zombie.
    if (child > 0 && !status)
    {
        kill (child, SIGKILL);
        waitForExit (std::chrono::seconds (10));
    }
}

std::optional<int> Process::waitForExit (std::chrono::milliseconds limit)
{
    // A child can be reaped only once, so later calls return the stored status.
    if (status || child <= 0)
        return status;

    bool lost = false;
    waitUntil (
        [this, &lost]
        {
            int raw = 0;
            const auto result = waitpid (child, &raw, WNOHANG);
            // With WNOHANG a result of 0 means still running. A child killed by SIGKILL (9) gives
            // 128 + 9 = 137.
            if (result == child)
                status = WIFEXITED (raw) ? WEXITSTATUS (raw) : 128 + WTERMSIG (raw);
            // An error from waitpid ends the polling early and leaves status empty.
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

std::string Process::out() const
{
    // Empty when the output was inherited, as there is no capture folder then.
    const auto bytes = capture ? fileBytes (capture->path() + "/out") : std::vector<char>();
    return {bytes.begin(), bytes.end()};
}

std::string Process::err() const
{
    const auto bytes = capture ? fileBytes (capture->path() + "/err") : std::vector<char>();
    return {bytes.begin(), bytes.end()};
}

//==============================================================================
std::vector<char> fileBytes (const std::string& path)
{
    std::ifstream in (path, std::ios::binary);
    return {std::istreambuf_iterator<char> (in), std::istreambuf_iterator<char>()};
}

} // namespace brevane::test

namespace brevane::test
{
ProgramOutput runToEnd (const std::vector<std::string>& argv,
                        const Process::Environment& environment, std::chrono::milliseconds limit)
{
    Process process (argv, environment, Process::Output::captured);
    ProgramOutput result;
    // On a timeout this is -1, the output so far is still collected, and the child is killed when
    // process goes out of scope.
    result.status = process.waitForExit (limit).value_or (-1);
    result.out = process.out();
    result.err = process.err();
    return result;
}

} // namespace brevane::test

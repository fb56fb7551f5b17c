#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace brevane::test
{

/** A child process started with extra environment variables. Killed when dropped. */
class Process final
{
public:
    Process (const std::vector<std::string>& argv,
             const std::vector<std::pair<std::string, std::string>>& environment = {});
    ~Process();

    pid_t pid() const noexcept { return child; }

    /** Waits for the process to end, at most @p limit; its exit status, or nothing. A process
        that died by a signal reports 128 + the signal number. */
    std::optional<int> waitForExit (std::chrono::milliseconds limit);

    /** True while the process has not ended. */
    bool isRunning();

    void signal (int signalNumber);

private:
    pid_t child = -1;
    std::optional<int> status;
};

/** The bytes of the file at @p path; empty when it cannot be read. */
std::vector<char> fileBytes (const std::string& path);

/** A fresh private folder (0700) that is removed with everything in it when dropped. */
class TemporaryFolder final
{
public:
    TemporaryFolder();
    ~TemporaryFolder();
    const std::string& path() const noexcept { return folder; }

private:
    std::string folder;
};

} // namespace brevane::test

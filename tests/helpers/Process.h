#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace brevane::test
{

/** A fresh private folder (0700) that is removed with everything in it when dropped. */
class TemporaryFolder final
{
public:
    TemporaryFolder();
    ~TemporaryFolder();
    const std::string& path() const noexcept { return folder; }

    TemporaryFolder (const TemporaryFolder&) = delete;
    TemporaryFolder& operator= (const TemporaryFolder&) = delete;

private:
    std::string folder;
};

/** A child process, the one way the tests start programs. It inherits the test's environment
    with the given variables changed (an empty value removes one; a later entry wins over an
    earlier one of the same name). Its standard output and error go to the test's own, or to
    files when captured, so that out() and err() tell what it has written so far. Killed when
    dropped. */
class Process final
{
public:
    using Environment = std::vector<std::pair<std::string, std::string>>;

    enum class Output
    {
        inherited,
        captured
    };

    Process (const std::vector<std::string>& argv, const Environment& environment = {},
             Output output = Output::inherited);
    ~Process();

    /** False when the program could not be started. */
    bool started() const noexcept { return child > 0; }

    /** Waits for the process to end, at most @p limit; its exit status, or nothing. A process
        that died by a signal reports 128 + the signal number. */
    std::optional<int> waitForExit (std::chrono::milliseconds limit);

    /** True while the process has not ended. */
    bool isRunning();

    void signal (int signalNumber);

    /** Its process id, while it is running. */
    pid_t pid() const noexcept { return child; }

    /** What a captured process has written to its standard output and error so far. */
    std::string out() const;
    std::string err() const;

    Process (const Process&) = delete;
    Process& operator= (const Process&) = delete;

private:
    std::unique_ptr<TemporaryFolder> capture;
    pid_t child = -1;
    std::optional<int> status;
};

/** How a program ended and what it printed. */
struct ProgramOutput
{
    int status = -1; // as Process::waitForExit; -1 when it did not end in time (it is killed)
    std::string out;
    std::string err;
};

/** Runs @p argv to its end, at most @p limit, with extra @p environment (as Process), and
    collects its standard output and error. */
ProgramOutput runToEnd (const std::vector<std::string>& argv,
                        const Process::Environment& environment = {},
                        std::chrono::milliseconds limit = std::chrono::seconds (60));

/** The bytes of the file at @p path; empty when it cannot be read. */
std::vector<char> fileBytes (const std::string& path);

} // namespace brevane::test

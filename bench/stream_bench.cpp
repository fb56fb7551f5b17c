// Streams the largest picture (2,984 data reports) to a virtual device in another process that
// takes reports as fast as it can, and prints reports per second and CPU time per report:
// once through the command thread and the device link (what a transfer does), once as a bare
// HID_Write loop (the library alone).
#include "device/HidUtil.h"
#include "protocol/Command.h"
#include "protocol/CommandThread.h"
#include "protocol/Reports.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
using Clock = std::chrono::steady_clock;

// Adds user and system time, so work done in the kernel counts as well: 1 s + 500,000 us of user
// time and 250,000 us of system time give 1.75. Callers take the difference of two readings with
// the same who.
double cpuSeconds (int who)
{
    rusage usage{};
    ::getrusage (who, &usage);
    return static_cast<double> (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double> (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

/** The device: listens, takes every report as soon as it comes, and at the end writes how
    many it took to @p results. Runs in the child process. */
[[noreturn]] void runDevice (const std::string& directory, int control, int results)
{
    // The socket is bound and listening under the hidden name before the rename, so the final path
    // never exists without something to connect to.
    const auto path = directory + "/8-bench.sock";
    const auto hidden = directory + "/.bench.tmp";
    const int listener = ::socket (AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy (address.sun_path, hidden.c_str(), sizeof (address.sun_path) - 1);
    if (::bind (listener, reinterpret_cast<const sockaddr*> (&address), sizeof (address)) != 0 ||
        ::listen (listener, 4) != 0 || ::rename (hidden.c_str(), path.c_str()) != 0)
        std::_Exit (1);
    // Tells the parent, which blocks on this byte, that the socket is in place.
    const char ready = 1;
    [[maybe_unused]] auto ignored = ::write (results, &ready, 1);

    long long taken = 0;
    int connection = -1;
    for (;;)
    {
        // Rebuilt on each pass because the second entry changes: the listener while nobody is
        // connected, then the connection. One connection is served at a time, and later ones wait
        // in the listen queue.
        pollfd waits[2] = {{control, POLLIN, 0},
                           {connection >= 0 ? connection : listener, POLLIN, 0}};
        ::poll (waits, 2, -1);
        // Any event counts, so the end of the pipe closing stops the device just as a written byte
        // does.
        if (waits[0].revents != 0)
            break;
        if (connection < 0)
        {
            connection = ::accept (listener, nullptr, nullptr);
            continue;
        }
        // SOCK_SEQPACKET keeps message boundaries, so each successful recv is exactly one report.
        // The loop ends on 0 (peer closed) or -1 (nothing waiting).
        unsigned char report[64];
        while (::recv (connection, report, sizeof (report), MSG_DONTWAIT) > 0)
            ++taken;
        if ((waits[1].revents & POLLHUP) != 0)
        {
            ::close (connection);
            connection = -1;
        }
    }
    ignored = ::write (results, &taken, sizeof (taken));
    ::unlink (path.c_str());
    // Leaves without running the exit handlers and static destructors this process inherited
    // through the fork.
    std::_Exit (0);
}

// Gives HidUtil the handler it is started with; the benchmark reacts to no device event.
struct NoHandler final : brevane::HidHandler
{
    void deviceRemoved() override {}
    void deviceArrived() override {}
    void inputReceived() override {}
};

// Wall time and CPU time of one run, both in seconds.
struct Figures
{
    double seconds;
    double cpu;
};

// Needs at least one run. Takes the vector by value, so sorting leaves the caller's order alone.
void print (const char* what, std::vector<Figures> runs, int reports)
{
    std::sort (runs.begin(), runs.end(),
               [] (const Figures& a, const Figures& b) { return a.seconds < b.seconds; });
    // The run in the middle by elapsed time; with 20 runs it is index 10, the eleventh fastest.
    // The CPU figure printed is that same run's, not a median of its own.
    const auto& median = runs[runs.size() / 2];
    const auto& best = runs.front();
    // For 2,984 reports, a median of 0.02984 s and 0.01492 s of CPU print as 100000 reports/s,
    // 5.00 us per report and 29.8 ms per picture.
    std::printf ("%-34s median %8.0f reports/s  %6.2f us CPU/report  (best %8.0f reports/s, "
                 "%5.1f ms per picture)\n",
                 what, reports / median.seconds, median.cpu / reports * 1e6, reports / best.seconds,
                 median.seconds * 1e3);
}
} // namespace

int main (int argc, char** argv)
{
    // atoi gives 0 for text that is no number, which max raises to 1, so print always has a run to
    // show.
    const int runs = argc > 1 ? std::max (1, std::atoi (argv[1])) : 20;

    // mkdtemp writes the chosen name over the X's, so this has to be a writable array.
    char name[] = "/tmp/brevane-bench-XXXXXX";
    if (::mkdtemp (name) == nullptr)
        return 1;
    const std::string directory = name;
    ::setenv ("KELHIDCOM_DEVICE_DIR", directory.c_str(), 1);

    int control[2];
    int results[2];
    if (::pipe (control) != 0 || ::pipe (results) != 0)
        return 1;
    // Forked before JUCE starts or any thread is created here, so the child begins with nothing
    // half-held by another thread.
    const pid_t device = ::fork();
    if (device == 0)
    {
        ::close (control[1]);
        ::close (results[0]);
        runDevice (directory, control[0], results[1]);
    }
    ::close (control[0]);
    ::close (results[1]);
    // If the device fails to set up its socket it exits, the last write end closes and this read
    // returns 0 instead of waiting forever.
    char ready = 0;
    if (::read (results[0], &ready, 1) != 1)
        return 1;

    int status = 0;
    {
        juce::ScopedJuceInitialiser_GUI framework;
        auto hidUtil = std::make_shared<brevane::HidUtil>();
        NoHandler handler;
        if (!hidUtil->start (&handler) || !hidUtil->findDevice())
        {
            std::fprintf (stderr, "no virtual device\n");
            return 1;
        }

        auto command = std::make_shared<brevane::Command> (0.7f);
        // A fixed seed gives the same payload every time the benchmark is started.
        std::mt19937 random (7);
        for (auto& byte : command->payload)
            byte = static_cast<std::uint8_t> (random());
        command->length = brevane::Command::payloadCapacity;
        const int reports = brevane::dataReportCount (command->length);

        std::vector<Figures> threaded;
        for (int run = 0; run < runs; ++run)
        {
            // Set before the thread is made, and again for each run, because the loop below takes
            // any other state as the end of the transfer.
            command->state = brevane::sendingData;
            // RUSAGE_SELF covers every thread of this process, including this one's polling, but
            // not the device, which is a separate process.
            const auto cpu = cpuSeconds (RUSAGE_SELF);
            const auto began = Clock::now();
            brevane::CommandThread thread (command, hidUtil);
            while (command->state.load() == brevane::sendingData)
                std::this_thread::sleep_for (std::chrono::microseconds (100));
            // Elapsed time stops when the state changes, to within about one sleep. CPU time is
            // read only after the thread has exited, so its last work is included.
            const std::chrono::duration<double> took = Clock::now() - began;
            thread.waitForThreadToExit (-1);
            threaded.push_back ({took.count(), cpuSeconds (RUSAGE_SELF) - cpu});
        }

        std::vector<Figures> bare;
        for (int run = 0; run < runs; ++run)
        {
            // RUSAGE_THREAD counts this thread alone, unlike the runs above, which count the whole
            // process.
            const auto cpu = cpuSeconds (RUSAGE_THREAD);
            const auto began = Clock::now();
            brevane::HidReport report;
            // Sequence numbers run from 1 up to and including the report count. Filling each
            // report is inside the timed part.
            for (int sequence = 1; sequence <= reports; ++sequence)
            {
                brevane::fillDataReport (report, command->payload.data(), command->payload.size(),
                                         command->length, static_cast<std::uint16_t> (sequence),
                                         static_cast<std::uint16_t> (reports));
                hidUtil->write (report);
            }
            const std::chrono::duration<double> took = Clock::now() - began;
            bare.push_back ({took.count(), cpuSeconds (RUSAGE_THREAD) - cpu});
        }

        std::printf ("%d data reports (%d bytes) per picture, %d runs each\n", reports,
                     command->length, runs);
        print ("command thread + device link", threaded, reports);
        print ("HID_Write loop, writer thread", bare, reports);
        hidUtil->shutdown();

        // The device tests only that something arrived, so the value of this byte has no meaning.
        const char stop = 1;
        [[maybe_unused]] auto ignored = ::write (control[1], &stop, 1);
        long long taken = 0;
        // Both loops send every report once per run, so 20 runs of 2,984 reports must come to
        // 119,360. A short read fails too. 2LL makes the product a long long, matching the count.
        if (::read (results[0], &taken, sizeof (taken)) != sizeof (taken) ||
            taken != 2LL * runs * reports)
        {
            std::fprintf (stderr, "the device took %lld reports, not %lld\n", taken,
                          2LL * runs * reports);
            status = 1;
        }
    }
    ::waitpid (device, nullptr, 0);
    ::rmdir (directory.c_str());
    return status;
}

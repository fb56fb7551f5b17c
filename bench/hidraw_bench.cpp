// Streams the largest picture (2,984 data reports) through the command thread and the device
// link to a controller that takes reports as fast as it can, and prints the median time per
// picture. "virtual": a virtual device over its socket; "hidraw": the hidraw backend against a
// fake USB device (umockdev; run under umockdev-wrapper), where every read and write crosses to
// the fake's thread; "handoff": the hidraw writer thread alone, handing each report to a socket
// pair, which is what the backend itself adds per report. bench/hidraw.sh runs all three.
#include "helpers/FakeHidraw.h"
#include "helpers/ProgramEnvironment.h"
#include "helpers/VirtualDevicePeer.h"

#include "device/HidUtil.h"
#include "linux/HidrawLink.h"
#include "protocol/Command.h"
#include "protocol/CommandThread.h"
#include "protocol/Reports.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <sys/socket.h>
#include <unistd.h>

namespace
{
using Clock = std::chrono::steady_clock;

struct NoHandler final : brevane::HidHandler
{
    void deviceRemoved() override {}
    void deviceArrived() override {}
    void inputReceived() override {}
};

/** Median milliseconds per picture over @p runs streams; negative when no controller. */
double timeStreams (int runs, const std::function<std::size_t()>& taken)
{
    auto hidUtil = std::make_shared<brevane::HidUtil>();
    NoHandler handler;
    if (!hidUtil->start (&handler) || !hidUtil->findDevice())
        return -1.0;

    auto command = std::make_shared<brevane::Command> (0.7f);
    std::mt19937 random (7);
    for (auto& byte : command->payload)
        byte = static_cast<std::uint8_t> (random());
    command->length = brevane::Command::payloadCapacity;
    const auto reports = static_cast<std::size_t> (brevane::dataReportCount (command->length));

    std::vector<double> times;
    for (int run = 0; run < runs; ++run)
    {
        const auto before = taken();
        command->state = brevane::sendingData;
        const auto began = Clock::now();
        brevane::CommandThread thread (command, hidUtil);
        // The picture has gone once the device has taken every report of it.
        while (taken() < before + reports)
            std::this_thread::sleep_for (std::chrono::microseconds (100));
        times.push_back (std::chrono::duration<double, std::milli> (Clock::now() - began).count());
        thread.waitForThreadToExit (-1);
    }
    hidUtil->shutdown();
    std::sort (times.begin(), times.end());
    return times[times.size() / 2];
}
} // namespace

/** Median milliseconds for @p reports writes through a hidraw writer thread into a socket pair
    whose other end a thread of its own drains. */
double timeHandOff (int runs, int reports)
{
    int ends[2];
    if (::socketpair (AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0)
        return -1.0;
    auto link = brevane::kelhidcom::HidrawLink::create (ends[1], {});
    std::thread drain (
        [device = ends[0]]
        {
            std::uint8_t report[128];
            while (::recv (device, report, sizeof (report), 0) > 0)
            {
            }
        });
    std::vector<double> times;
    const std::uint8_t report[64] = {};
    for (int run = 0; run < runs; ++run)
    {
        const auto began = Clock::now();
        for (int i = 0; i < reports; ++i)
            link->write (report, 2000);
        times.push_back (std::chrono::duration<double, std::milli> (Clock::now() - began).count());
    }
    link.reset(); // the writer closes its end, which ends the drain
    drain.join();
    ::close (ends[0]);
    std::sort (times.begin(), times.end());
    return times[times.size() / 2];
}

/** Usage: brevane-hidraw-bench virtual|hidraw|handoff [RUNS]. Prints "MODE MS REPORTS". */
int main (int argc, char** argv)
{
    const std::string backend = argc > 1 ? argv[1] : "";
    const int runs = argc > 2 ? std::max (1, std::atoi (argv[2])) : 10;
    const int reports = brevane::dataReportCount (brevane::Command::payloadCapacity);
    const brevane::test::ProgramEnvironment environment;
    juce::ScopedJuceInitialiser_GUI framework;
    double median = -1.0;

    if (backend == "virtual")
    {
        ::setenv ("KELHIDCOM_BACKENDS", "virtual", 1);
        brevane::test::ScopedDeviceDirectory directory;
        brevane::test::VirtualDevicePeer device (directory.path());
        if (device.plugIn())
            median = timeStreams (runs, [&device] { return device.receivedCount(); });
    }
    else if (backend == "hidraw")
    {
        char folder[] = "/tmp/brevane-hidraw-bench-XXXXXX";
        if (::mkdtemp (folder) == nullptr)
            return 1;
        const auto table = std::string (folder) + "/devices.conf";
        std::ofstream (table) << "fffe:0008 type=8\n";
        ::setenv ("KELHIDCOM_BACKENDS", "hidraw", 1);
        ::setenv ("KELHIDCOM_DEVICE_TABLE", table.c_str(), 1);
        {
            brevane::test::Testbed testbed;
            brevane::test::FakeHidraw device (testbed);
            device.plugIn();
            median = timeStreams (runs, [&device] { return device.writtenCount(); });
        }
        ::unlink (table.c_str());
        ::rmdir (folder);
    }
    else if (backend == "handoff")
        median = timeHandOff (runs, reports);
    else
    {
        std::fprintf (stderr, "usage: %s virtual|hidraw|handoff [RUNS]\n", argv[0]);
        return 2;
    }

    if (median < 0)
    {
        std::fprintf (stderr, "%s: no controller\n", backend.c_str());
        return 1;
    }
    std::printf ("%s %.1f %d\n", backend.c_str(), median, reports);
    return 0;
}

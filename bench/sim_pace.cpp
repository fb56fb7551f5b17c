// How closely tarvik-sim keeps its pace: streams the largest picture (173,056 bytes, 2,984
// data reports) into a headless tarvik-sim as fast as the socket takes it, as the tool's
// command thread does, and times it against the floor of one report per pace slot.
//
//   sim_pace [--sim PATH] [--pace-us N] [--runs N]
#include "helpers/HostReports.h"
#include "helpers/HostSocket.h"
#include "helpers/Process.h"
#include "helpers/Wait.h"

#include <juce_graphics/juce_graphics.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace
{
using brevane::test::host::Bytes;
using Clock = std::chrono::steady_clock;

// main stops unless largestPicture() returns exactly this many bytes, because the report count and
// the floor follow from it.
constexpr std::size_t pictureBytes = 173056;

double secondsSince (Clock::time_point start)
{
    return std::chrono::duration<double> (Clock::now() - start).count();
}

/** A 240 x 240 JPEG of noise, grown with comment segments to exactly pictureBytes. */
Bytes largestPicture()
{
    // The pixels start uncleared (false), which is fine because the loops below set each one.
    juce::Image image (juce::Image::RGB, 240, 240, false);
    // The fixed seed gives the same noise on each run, so timings are taken with the same picture.
    juce::Random random (42);
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 240; ++x)
            image.setPixelAt (x, y, juce::Colour (static_cast<juce::uint32> (random.nextInt())));
    juce::MemoryOutputStream out;
    juce::JPEGImageFormat format;
    format.setQuality (1.0f);
    format.writeImageToStream (image, out);
    const auto* data = static_cast<const std::uint8_t*> (out.getData());
    Bytes jpeg (data, data + out.getDataSize());

    // Comment segments of 4 to 65,537 bytes each fill the rest; none is left shorter than 4.
    while (jpeg.size() + 4 <= pictureBytes)
    {
        // 65,537 is the longest segment possible: a 2-byte marker plus the 65,535 that the 16-bit
        // length field can hold.
        auto take = std::min<std::size_t> (pictureBytes - jpeg.size(), 65537);
        // A rest of 1 to 3 bytes could not hold another marker and length. With 65,539 bytes
        // missing, take would be 65,537 and leave 2; taking 65,533 instead leaves 6, enough for
        // one more segment.
        if (const auto after = pictureBytes - jpeg.size() - take; after > 0 && after < 4)
            take -= 4;
        const auto length = take - 2; // the length field counts itself, not the marker
        // 0xFF 0xFE is the JPEG comment marker, and the length follows with its high byte first.
        Bytes segment{0xFF, 0xFE, static_cast<std::uint8_t> (length >> 8),
                      static_cast<std::uint8_t> (length)};
        segment.resize (take, 'x');
        // Goes in right after the 2-byte start-of-image marker, which has to stay first; decoders
        // skip comments, so the picture itself is unchanged.
        jpeg.insert (jpeg.begin() + 2, segment.begin(), segment.end());
    }
    return jpeg;
}

// Waits for one report and returns its second byte. A timeout, an error, a closed connection or a
// report shorter than 2 bytes gives -1, which matches no expected code.
int readCode (int fd, int timeoutMs)
{
    pollfd readable{fd, POLLIN, 0};
    if (poll (&readable, 1, timeoutMs) <= 0)
        return -1;
    std::uint8_t buffer[128];
    const auto got = recv (fd, buffer, sizeof (buffer), 0);
    return got >= 2 ? buffer[1] : -1;
}

struct Run
{
    double total = 0;      // start report written to the second result read
    double writerDone = 0; // start report written to the last data report taken by the socket
    bool ok = false;
};

// Sends one whole picture over a connection of its own. If connecting fails, the default Run goes
// back with ok false.
Run transfer (const std::string& socketPath, const std::vector<Bytes>& reports)
{
    Run run;
    const auto fd = brevane::test::host::connectToDevice (socketPath);
    if (fd < 0)
        return run;

    const auto start = Clock::now();
    // MSG_NOSIGNAL turns a write to a closed connection into an error return; otherwise SIGPIPE
    // would end the benchmark.
    send (fd, reports[0].data(), 64, MSG_NOSIGNAL);
    // Both answers to the start report are awaited before any data goes out, so their delay is
    // part of both measured times.
    const auto ack1 = readCode (fd, 10000);
    const auto ack2 = readCode (fd, 10000);
    for (std::size_t i = 1; i < reports.size(); ++i)
        send (fd, reports[i].data(), 64, MSG_NOSIGNAL);
    run.writerDone = secondsSince (start);
    const auto result1 = readCode (fd, 20000);
    const auto result2 = readCode (fd, 20000);
    run.total = secondsSince (start);
    // All four codes must match, so a single timeout marks the run as failed.
    run.ok = ack1 == 0xD8 && ack2 == 0xD8 && result1 == 0xDC && result2 == 0xDC;
    close (fd);
    return run;
}
} // namespace

int main (int argc, char** argv)
{
    std::string simPath = TARVIK_SIM_PATH;
    long paceUs = 1000;
    int runs = 5;
    // Options are read as name and value pairs; an unknown name is skipped together with its
    // value.
    for (int i = 1; i + 1 < argc; i += 2)
    {
        const std::string name = argv[i];
        if (name == "--sim")
            simPath = argv[i + 1];
        else if (name == "--pace-us")
            paceUs = std::atol (argv[i + 1]);
        else if (name == "--runs")
            runs = std::max (1, std::atoi (argv[i + 1]));
    }

    juce::ScopedJuceInitialiser_GUI framework;
    const auto picture = largestPicture();
    if (picture.size() != pictureBytes)
    {
        std::fprintf (stderr, "sim_pace: could not make a %zu-byte picture\n", pictureBytes);
        return 1;
    }
    const auto reports = brevane::test::host::transferReports (picture);

    // Declared before sim and therefore destroyed after it: the simulator's state directory and
    // socket lie inside this folder.
    const brevane::test::TemporaryFolder folder;
    const auto devices = folder.path() + "/devices";
    mkdir (devices.c_str(), 0700);
    const auto socketPath = devices + "/8-tarvik.sock";

    brevane::test::Process sim ({simPath, "--headless", "--state-dir", folder.path() + "/state",
                                 "--pace-us", std::to_string (paceUs)},
                                {{"KELHIDCOM_DEVICE_DIR", devices}},
                                brevane::test::Process::Output::captured);
    if (!sim.started())
    {
        std::fprintf (stderr, "sim_pace: cannot start %s\n", simPath.c_str());
        return 1;
    }
    // The socket file appearing is the sign that the simulator can be connected to.
    brevane::test::waitUntil ([&] { return std::filesystem::exists (socketPath); },
                              std::chrono::seconds (30));

    // Only the data reports count, not the start report: 2,984 of them at 1,000 us each give 2.984
    // s.
    const auto floor =
        static_cast<double> (reports.size() - 1) * static_cast<double> (paceUs) / 1e6;
    std::printf ("tarvik-sim pace %ld us: %zu reports (1 start + %zu data), floor %.3f s\n", paceUs,
                 reports.size(), reports.size() - 1, floor);
    std::vector<double> totals;
    // The runs share one simulator process, one after the other.
    for (int r = 0; r < runs; ++r)
    {
        const auto run = transfer (socketPath, reports);
        std::printf ("run %d: %.3f s total, writer done after %.3f s, %s\n", r + 1, run.total,
                     run.writerDone, run.ok ? "2 x transfer ok" : "FAILED");
        // Failed runs are printed but kept out of the statistics, since a timeout would distort
        // them.
        if (run.ok)
            totals.push_back (run.total);
    }

    sim.signal (SIGTERM);
    sim.waitForExit (std::chrono::seconds (30));

    if (totals.empty())
        return 1;
    std::sort (totals.begin(), totals.end());
    // With an even number of runs this is the upper of the two middle values: of 4 totals, the
    // third.
    const auto median = totals[totals.size() / 2];
    // A median of 3.044 s over a floor of 2.984 s prints 2.01 %. A pace of 0 makes the floor 0,
    // and the test avoids dividing by it.
    std::printf ("median %.3f s, min %.3f s, max %.3f s; median is %.2f %% above the floor\n",
                 median, totals.front(), totals.back(),
                 floor > 0 ? (median / floor - 1) * 100 : 0.0);
    return 0;
}

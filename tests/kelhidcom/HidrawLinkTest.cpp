// The hidraw writer's hand-off between the threads that call HID_Write and the link's writer
// thread, against a connected socket standing in for the node: a blocking socket whose peer
// stops reading holds a write in the kernel just as a hidraw write to a busy USB endpoint is
// held, and nothing but the peer reading lets it go. Runs under ThreadSanitizer.
#include "linux/HidrawLink.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <set>
#include <thread>
#include <vector>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace brevane
{
namespace
{
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using kelhidcom::Framing;
using kelhidcom::HidrawLink;
using Report = std::array<std::uint8_t, 64>;
using Bytes = std::vector<std::uint8_t>;

Report numbered (unsigned n)
{
    Report report{};
    report[1] = 0xD1;
    report[2] = static_cast<std::uint8_t> (n);
    report[3] = static_cast<std::uint8_t> (n >> 8);
    return report;
}

/** The device end of a socket pair whose other end the link writes to. */
class FakeNode
{
public:
    explicit FakeNode (Framing framing = {})
    {
        int ends[2];
        EXPECT_EQ (::socketpair (AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends), 0);
        device = ends[0];
        link = HidrawLink::create (ends[1], framing);
        EXPECT_NE (link, nullptr);
    }

    ~FakeNode()
    {
        link.reset();
        ::close (device);
    }

    /** Takes one written report; empty when none comes within @p timeout, or the link's end
        has been closed. */
    Bytes take (std::chrono::milliseconds timeout = 10s)
    {
        pollfd wait{device, POLLIN, 0};
        if (::poll (&wait, 1, static_cast<int> (timeout.count())) <= 0)
            return {};
        Bytes bytes (128);
        const auto got = ::recv (device, bytes.data(), bytes.size(), MSG_DONTWAIT);
        bytes.resize (got > 0 ? static_cast<std::size_t> (got) : 0);
        return bytes;
    }

    /** Writes reports until one is not taken within @p timeout: the writer is then held in
        the kernel. Returns how many were taken. */
    unsigned fill (std::chrono::milliseconds timeout = 100ms)
    {
        for (unsigned n = 0; n < 1'000'000; ++n)
            if (!link->write (numbered (n).data(), static_cast<int> (timeout.count())))
                return n;
        ADD_FAILURE() << "the socket never filled";
        return 0;
    }

    /** True once the link's end is closed (the writer thread has let go of it). */
    bool linkEndClosed (std::chrono::milliseconds timeout = 10s)
    {
        const auto deadline = Clock::now() + timeout;
        while (Clock::now() < deadline)
        {
            pollfd wait{device, POLLIN, 0};
            ::poll (&wait, 1, 50);
            if ((wait.revents & POLLHUP) != 0)
                return true;
            take (0ms); // drain, so that a blocked writer can finish
        }
        return false;
    }

    int device = -1;
    std::shared_ptr<HidrawLink> link;
};

unsigned sequenceOf (const Bytes& bytes, std::size_t offset)
{
    return bytes.size() < offset + 4
               ? ~0u
               : static_cast<unsigned> (bytes[offset + 2] | (bytes[offset + 3] << 8));
}

//==============================================================================
struct FramedRow
{
    const char* name;
    Framing framing;
    std::size_t written;
    std::uint8_t first;
    std::size_t offset; // where the program's 64 bytes begin
};

void PrintTo (const FramedRow& row, std::ostream* out)
{
    *out << row.name;
}

class HidrawLinkFraming : public testing::TestWithParam<FramedRow>
{
};

TEST_P (HidrawLinkFraming, WritesEachReportFramedAndInOrder)
{
    const auto& row = GetParam();
    FakeNode node (row.framing);
    for (unsigned n = 0; n < 50; ++n)
        ASSERT_TRUE (node.link->write (numbered (n).data(), 2000));
    for (unsigned n = 0; n < 50; ++n)
    {
        const auto bytes = node.take();
        ASSERT_EQ (bytes.size(), row.written);
        EXPECT_EQ (bytes[0], row.first);
        EXPECT_EQ (bytes[row.offset + 1], 0xD1);
        EXPECT_EQ (sequenceOf (bytes, row.offset), n);
    }
}

INSTANTIATE_TEST_SUITE_P (
    Rows, HidrawLinkFraming,
    testing::Values (FramedRow{"IdByte", Framing{Framing::Kind::idByte}, 64, 0x00, 0},
                     FramedRow{"Payload", Framing{Framing::Kind::payload}, 65, 0x00, 1},
                     FramedRow{"Numbered", Framing{Framing::Kind::numbered, 7}, 64, 0x07, 0}),
    [] (const auto& row) { return std::string (row.param.name); });

TEST (HidrawLink, WritersOnManyThreadsEachGetTheirReportWrittenOnce)
{
    FakeNode node;
    constexpr unsigned threads = 4, each = 300;
    std::atomic<unsigned> failed{0};
    std::vector<std::thread> writers;
    for (unsigned t = 0; t < threads; ++t)
        writers.emplace_back (
            [&, t]
            {
                for (unsigned i = 0; i < each; ++i)
                    if (!node.link->write (numbered (t * each + i).data(), 5000))
                        ++failed;
            });

    std::set<unsigned> seen;
    while (seen.size() < threads * each)
    {
        const auto bytes = node.take();
        ASSERT_FALSE (bytes.empty()) << seen.size() << " taken";
        EXPECT_TRUE (seen.insert (sequenceOf (bytes, 0)).second)
            << "twice: " << sequenceOf (bytes, 0);
    }
    for (auto& writer : writers)
        writer.join();
    EXPECT_EQ (failed, 0u);
    EXPECT_TRUE (node.take (50ms).empty());
}

TEST (HidrawLink, AWriteHeldInTheKernelTimesOutAndTheNextWaitsBehindItWithinItsOwnTime)
{
    FakeNode node;
    const auto taken = node.fill();
    ASSERT_GT (taken, 0u);

    // The report that did not go in is still in the kernel; this one waits behind it and
    // gives up at its own deadline.
    const auto began = Clock::now();
    EXPECT_FALSE (node.link->write (numbered (60000).data(), 300));
    const auto took = Clock::now() - began;
    EXPECT_GE (took, 300ms);
    EXPECT_LT (took, 3000ms);

    // Once the device reads again, the held report goes through; the one that gave up
    // before it was begun is never written, and the next one follows the held one.
    for (unsigned n = 0; n < taken; ++n)
        ASSERT_EQ (sequenceOf (node.take(), 0), n);
    EXPECT_EQ (sequenceOf (node.take(), 0), taken); // held in the kernel, then let go
    ASSERT_TRUE (node.link->write (numbered (60001).data(), 2000));
    EXPECT_EQ (sequenceOf (node.take(), 0), 60001u);
    EXPECT_TRUE (node.take (50ms).empty());
}

TEST (HidrawLink, DisconnectNeverWaitsForTheKernelAndReleasesEveryWaitingWriter)
{
    FakeNode node;
    node.fill();

    std::atomic<bool> entered{false};
    std::atomic<std::int64_t> returnedAt{0};
    std::thread waiting (
        [&]
        {
            entered = true;
            EXPECT_FALSE (node.link->write (numbered (1).data(), 60'000));
            returnedAt = Clock::now().time_since_epoch().count();
        });
    while (!entered)
        std::this_thread::yield();
    // Either way the writer must come back at once: waiting for its turn when this lands, or
    // finding the link gone if it lands first.
    std::this_thread::sleep_for (50ms);
    const auto disconnected = Clock::now();
    node.link->disconnect();
    EXPECT_LT (Clock::now() - disconnected, 1000ms);
    waiting.join();
    EXPECT_LT (Clock::duration (returnedAt.load()) - disconnected.time_since_epoch(), 1000ms);
    EXPECT_FALSE (node.link->write (numbered (2).data(), 60'000));

    // The writer thread ends, and lets go of its end, once the kernel returns.
    node.link.reset();
    EXPECT_TRUE (node.linkEndClosed());
}

TEST (HidrawLink, DroppingTheLastHandleWhileTheKernelHoldsAWriteReturnsAtOnce)
{
    auto node = std::make_unique<FakeNode>();
    node->fill();
    const auto began = Clock::now();
    node->link.reset();
    EXPECT_LT (Clock::now() - began, 1000ms);
    EXPECT_TRUE (node->linkEndClosed());
}

} // namespace
} // namespace brevane

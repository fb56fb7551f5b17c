#pragma once

#include <kelhidcom/KelHidCom.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <ostream>
#include <vector>

namespace brevane::test
{

/** The notice message numbers the tests register with HID_SetCallback. */
constexpr std::uint32_t removal = 1025;
constexpr std::uint32_t arrival = 1026;
constexpr std::uint32_t input = 1027;

struct Notice
{
    std::uint32_t message;
    std::uintptr_t number;
    std::chrono::steady_clock::time_point when;

    bool operator== (const Notice& other) const
    {
        return message == other.message && number == other.number;
    }
};

inline std::ostream& operator<< (std::ostream& out, const Notice& n)
{
    return out << (n.message == arrival   ? "arrival "
                   : n.message == removal ? "removal "
                                          : "input ")
               << n.number;
}

/** What the HID library has posted to a test's window, recorded from whichever thread the
    notice came on; each system's window hands its notices to record. */
class NoticeLog
{
public:
    std::vector<Notice> notices() const
    {
        const std::lock_guard<std::mutex> lock (mutex);
        return recorded;
    }

    std::vector<Notice> noticesFor (std::uintptr_t number) const
    {
        std::vector<Notice> result;
        for (const auto& n : notices())
            if (n.number == number)
                result.push_back (n);
        return result;
    }

    std::size_t count (std::uint32_t message) const
    {
        const std::lock_guard<std::mutex> lock (mutex);
        return static_cast<std::size_t> (std::count_if (recorded.begin(), recorded.end(),
                                                        [message] (const Notice& n)
                                                        { return n.message == message; }));
    }

    bool waitFor (std::uint32_t message, std::size_t howMany,
                  std::chrono::milliseconds timeout = std::chrono::seconds (10)) const
    {
        std::unique_lock<std::mutex> lock (mutex);
        return changed.wait_for (lock, timeout,
                                 [&]
                                 {
                                     return static_cast<std::size_t> (std::count_if (
                                                recorded.begin(), recorded.end(),
                                                [message] (const Notice& n)
                                                { return n.message == message; })) >= howMany;
                                 });
    }

    void record (std::uint32_t message, std::uintptr_t number)
    {
        const std::lock_guard<std::mutex> lock (mutex);
        recorded.push_back ({message, number, std::chrono::steady_clock::now()});
        changed.notify_all();
    }

private:
    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    std::vector<Notice> recorded;
};

/** The numbers of the present devices, as HID_EnumHIDno lists them. */
inline std::vector<std::int32_t> listed()
{
    std::vector<std::int32_t> numbers (KELHIDCOM_MAX_DEVICES);
    numbers.resize (static_cast<std::size_t> (std::max (HID_EnumHIDno (numbers.data()), 0)));
    return numbers;
}

/** A test of the HID library through its nine functions: startLibrary starts it with the
    notices going to the recorder, a NoticeLog whose window() is what this system's library posts
    to; the end of the test stops it, withdraws the window and finalizes it. */
template <typename Recorder>
class LibraryTestOf : public testing::Test
{
protected:
    void startLibrary()
    {
        HID_Initialize (nullptr);
        HID_SetCallback (recorder.window(), input, arrival, removal);
        ASSERT_NE (HID_Start(), 0);
    }

    void TearDown() override
    {
        HID_Stop();
        HID_SetCallback (nullptr, 0, 0, 0);
        HID_Finalize();
    }

    Recorder recorder;
};

} // namespace brevane::test

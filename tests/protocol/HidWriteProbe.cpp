/*
 * Defines the program's own HID_Write, which counts each call, parks the one chosen by hold, and
 * then passes it to the library's function. The test and the writing thread meet through one mutex
 * and one condition variable: the writer announces that it is held, the test waits for that and
 * later sets released.
 */
#include "protocol/HidWriteProbe.h"

#include <kelhidcom/KelHidCom.h>

#include <condition_variable>
#include <mutex>

#include <dlfcn.h>

namespace brevane::test
{
namespace
{
std::mutex mutex;
std::condition_variable changed;
int callCount = 0;
int heldCall = 0;
bool held = false;
bool released = false;

using WriteFunction = int32_t (*) (int32_t, const uint8_t*, int32_t);

WriteFunction libraryWrite()
{
    // The next definition after this program's own: the library's.
    static const auto function = reinterpret_cast<WriteFunction> (::dlsym (RTLD_NEXT, "HID_Write"));
    return function;
}
} // namespace

void HidWriteProbe::reset()
{
    const std::lock_guard<std::mutex> lock (mutex);
    callCount = 0;
    heldCall = 0;
    held = false;
    released = false;
}

int HidWriteProbe::calls()
{
    const std::lock_guard<std::mutex> lock (mutex);
    return callCount;
}

void HidWriteProbe::hold (int callNumber)
{
    const std::lock_guard<std::mutex> lock (mutex);
    heldCall = callNumber;
    held = false;
    released = false;
}

bool HidWriteProbe::waitUntilHeld (std::chrono::milliseconds timeout)
{
    std::unique_lock<std::mutex> lock (mutex);
    return changed.wait_for (lock, timeout, [] { return held; });
}

void HidWriteProbe::release()
{
    const std::lock_guard<std::mutex> lock (mutex);
    released = true;
    changed.notify_all();
}

} // namespace brevane::test

extern "C" int32_t HID_Write (int32_t number, const uint8_t* report, int32_t length)
{
    using namespace brevane::test;
    {
        std::unique_lock<std::mutex> lock (mutex);
        // Counting starts at 1, so a heldCall of 0 holds nothing.
        if (++callCount == heldCall)
        {
            held = true;
            changed.notify_all();
            // Waiting gives up the mutex, so calls and release can still get in.
            changed.wait (lock, [] { return released; });
        }
    }
    // Outside the lock, so a slow write does not block the probe.
    return libraryWrite() (number, report, length);
}

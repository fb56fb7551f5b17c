#pragma once

#include <chrono>
#include <cstdint>

namespace brevane::test
{

/** Watches every HID_Write call of the test program on its way to the library (the test
    program defines HID_Write itself and passes each call on to the library's). It counts the
    calls and can hold one of them before it reaches the library, so that a test can change
    the world while a writer is inside its write. */
struct HidWriteProbe
{
    /** Counts from 0 again and holds nothing. */
    static void reset();

    /** HID_Write calls begun since reset. */
    static int calls();

    /** The call with this number (1 for the first after reset) waits before it reaches the
        library until release. */
    static void hold (int callNumber);

    /** Waits until the held call has arrived. */
    static bool waitUntilHeld (std::chrono::milliseconds timeout = std::chrono::seconds (10));

    /** Lets the held call go on. */
    static void release();
};

} // namespace brevane::test

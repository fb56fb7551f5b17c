#pragma once

#include "Backend.h"
#include "hidinfo/ReportLengths.h"

#include <functional>
#include <memory>

namespace brevane::kelhidcom
{

/** One open HID interface on Windows: its reads and writes, overlapped, on one thread of the
    device's own.

    A thread per device rather than one for the library: a write that the device never takes
    must be cancelled, and its buffer and OVERLAPPED must live until the system says the write
    has ended, which a driver may put off for as long as it likes. The device's thread owns
    them and waits for that end alone; the library, the other devices, HID_Stop and
    HID_Finalize never do. Reading and writing on one thread keep input coming while a write
    hangs. A write that has not begun when its caller's time is up is withdrawn; one that the
    device has not taken is cancelled, and the next write waits behind it within its own time.
    A library serves a handful of controllers, so the threads are few. */
class HidLink final : public DeviceLink
{
public:
    using Input = std::function<void (const std::uint8_t* data, std::size_t size)>;

    /** Takes ownership of @p handle (opened for overlapped reading and writing) and starts the
        device's thread, which hands each input report, framed, to @p input and calls
        @p failed once if the device goes (a read or write fails for good). Neither is called
        once disconnect has returned. Null, with the handle closed, when no thread can be
        started. */
    static std::shared_ptr<HidLink> create (void* handle, const LengthFraming& framing, Input input,
                                            std::function<void()> failed);

    /** Disconnects. */
    ~HidLink() override;

    bool write (const std::uint8_t* report, int timeoutMs) override;
    void disconnect() override;

    /** True once the device has gone (its thread has ended on an error). */
    bool hasFailed() const;

    struct Shared;

private:
    explicit HidLink (std::shared_ptr<Shared> state);

    const std::shared_ptr<Shared> shared;
};

} // namespace brevane::kelhidcom

#pragma once

#include "Backend.h"
#include "hidinfo/Framing.h"

#include <memory>

namespace brevane::kelhidcom
{

/** The writing side of one hidraw device. A hidraw write can block in the kernel for up to
    5 s (the USB time-out) and nothing interrupts it: not O_NONBLOCK, not poll, not closing.
    So a writer thread of the link's own makes the writes, on a descriptor of its own, and a
    caller waits for it at most its time-out. A write that has not begun by then is withdrawn;
    one that is still in the kernel is left to finish, and the next write waits behind it
    within its own time-out. Disconnecting never waits for the writer: the thread ends, and
    closes its descriptor, once the kernel lets it go. */
class HidrawLink final : public DeviceLink
{
public:
    /** Takes ownership of @p writeFd and starts the writer thread. Returns null, closing the
        descriptor, when the thread cannot be started. */
    static std::shared_ptr<HidrawLink> create (int writeFd, Framing framing);

    /** Disconnects. */
    ~HidrawLink() override;

    bool write (const std::uint8_t* report, int timeoutMs) override;
    void disconnect() override;

    struct Shared;

private:
    HidrawLink (std::shared_ptr<Shared> state, Framing framingToUse);

    const std::shared_ptr<Shared> shared;
    const Framing framing;
};

} // namespace brevane::kelhidcom

#pragma once

#include "Backend.h"
#include "linux/UniqueFd.h"

#include <atomic>
#include <cstdint>
#include <memory>

namespace brevane::kelhidcom
{

/** The connection to one virtual device: a connected SOCK_SEQPACKET socket, one message per
    report. Writers wait for the socket with the connection's cancel descriptor beside it, so
    that disconnect releases them at once. The socket is closed only when the last holder lets
    go, so a writer never uses a descriptor that has been reused for something else. */
class SocketLink final : public DeviceLink
{
public:
    /** Takes @p socketToUse (nonblocking). Returns null, closing it, when the cancel
        descriptor cannot be made. */
    static std::shared_ptr<SocketLink> create (UniqueFd socketToUse);

    bool write (const std::uint8_t* report, int timeoutMs) override;
    void disconnect() override;

    int socket() const noexcept { return fd.get(); }

private:
    SocketLink (UniqueFd socketToUse, UniqueFd cancelToUse)
        : fd (std::move (socketToUse))
        , cancelFd (std::move (cancelToUse))
    {
    }

    const UniqueFd fd;
    const UniqueFd cancelFd;
    std::atomic<bool> gone{false};
};

} // namespace brevane::kelhidcom

#pragma once

#include "Backend.h"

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
    /** Takes ownership of @p socketToUse (nonblocking). Returns null, closing it, when the
        cancel descriptor cannot be made. */
    static std::shared_ptr<SocketLink> create (int socketToUse);

    ~SocketLink() override;

    bool write (const std::uint8_t* report, int timeoutMs) override;
    void disconnect() override;

    int socket() const noexcept { return fd; }

private:
    SocketLink (int socketToUse, int cancelToUse)
        : fd (socketToUse)
        , cancelFd (cancelToUse)
    {
    }

    const int fd;
    const int cancelFd;
    std::atomic<bool> gone{false};
};

} // namespace brevane::kelhidcom

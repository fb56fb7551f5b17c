#pragma once

#include "Backend.h"
#include "windows/UniqueHandle.h"

#include <atomic>
#include <cstdint>
#include <memory>

#include <windows.h>

namespace brevane::kelhidcom
{

/** The connection to one virtual device on Windows: the client end of a message-mode named pipe,
    opened for overlapped I/O, one message per report. Writers wait for their write with the
    connection's cancel event beside it, so that disconnect releases them at once. The pipe is
    closed only when the last holder lets go, so a writer never uses a handle that has been
    reused for something else. */
class PipeLink final : public DeviceLink
{
public:
    /** Takes @p pipeToUse (opened for overlapped I/O). Returns null, closing it, when the
        cancel event cannot be made. */
    static std::shared_ptr<PipeLink> create (UniqueHandle pipeToUse);

    bool write (const std::uint8_t* report, int timeoutMs) override;
    void disconnect() override;

    HANDLE pipe() const noexcept { return handle.get(); }

    PipeLink (const PipeLink&) = delete;
    PipeLink& operator= (const PipeLink&) = delete;

private:
    PipeLink (UniqueHandle pipeToUse, UniqueHandle cancelToUse)
        : handle (std::move (pipeToUse))
        , cancelEvent (std::move (cancelToUse))
    {
    }

    const UniqueHandle handle;
    const UniqueHandle cancelEvent;
    std::atomic<bool> gone{false};
};

} // namespace brevane::kelhidcom

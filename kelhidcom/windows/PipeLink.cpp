#include "windows/PipeLink.h"

namespace brevane::kelhidcom
{

std::shared_ptr<PipeLink> PipeLink::create (UniqueHandle pipeToUse)
{
    UniqueHandle cancel (CreateEventW (nullptr, TRUE, FALSE, nullptr));
    if (!cancel.valid())
        return nullptr;
    return std::shared_ptr<PipeLink> (new PipeLink (std::move (pipeToUse), std::move (cancel)));
}

bool PipeLink::write (const std::uint8_t* report, int timeoutMs)
{
    if (gone.load())
        return false;

    // An event of its own per write: writers on several threads never take each other's
    // completion.
    const UniqueHandle event (CreateEventW (nullptr, TRUE, FALSE, nullptr));
    if (!event.valid())
        return false;
    OVERLAPPED writing{};
    writing.hEvent = event.get();

    bool taken = false;
    if (WriteFile (handle.get(), report, static_cast<DWORD> (reportSize), nullptr, &writing) != 0 ||
        GetLastError() == ERROR_IO_PENDING)
    {
        // The device has not taken the reports before this one yet while the pipe is full: wait
        // for room, for the end of the connection or for the deadline, whichever comes first.
        const HANDLE waits[] = {writing.hEvent, cancelEvent.get()};
        const auto woke = WaitForMultipleObjects (
            2, waits, FALSE, static_cast<DWORD> (timeoutMs > 0 ? timeoutMs : 0));
        if (woke != WAIT_OBJECT_0)
            CancelIoEx (handle.get(), &writing);

        // The system uses the OVERLAPPED until the write has finished or been cancelled. A
        // write that finished just as its time ran out was taken all the same.
        DWORD written = 0;
        const bool finished = GetOverlappedResult (handle.get(), &writing, &written, TRUE) != 0;
        taken = finished && written == reportSize && woke != WAIT_OBJECT_0 + 1;
    }
    return taken;
}

void PipeLink::disconnect()
{
    if (gone.exchange (true))
        return;
    SetEvent (cancelEvent.get());
}

} // namespace brevane::kelhidcom

// Feeds arbitrary sequences of user actions, answers (any code, any length), removals,
// arrivals, stream ends and time-outs into the transfer state machine, with a host that
// applies its effects as the desktop tool does, and checks what must always hold: a report is
// written only where its state allows it, the stream starts only on the second
// acknowledgement, the time-out runs exactly while an operation does, all three buttons are off
// while an operation runs (as the machine sets them: the host turns them off on its own only
// when Delete is pressed, as the tool does), and every sequence can be brought back to idle.
#include "protocol/TransferHost.h"
#include "protocol/TransferMachine.h"

#include <cstdlib>
#include <memory>
#include <optional>

namespace
{
using namespace brevane;

void check (bool condition)
{
    if (!condition)
        std::abort();
}

/** The tool's buttons, time-out and device link, in memory. A picture is always loaded. */
struct Host final : TransferPort
{
    bool connected = true;
    bool timerRunning = false;
    bool transfer = false, remove = true, open = true;
    std::optional<HidReport> written;
    bool streamStarted = false;

    void apply (const TransferEffects& e)
    {
        written.reset();
        streamStarted = false;
        applyTransferEffects (e, *this, {connected, true});
    }

    void writeReport (const HidReport& report) override { written = report; }
    void startStream() override { streamStarted = true; }
    void startTimeout (int) override { timerRunning = true; }
    void stopTimeout() override { timerRunning = false; }
    void setButtonEnabled (MainButton button, bool enabled) override
    {
        (button == MainButton::transfer ? transfer
         : button == MainButton::remove ? remove
                                        : open) = enabled;
    }
    void reportStatus (StatusId) override {}
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    // One record serves every input, set back to the state of a fresh one: a new record's
    // 169 KiB picture block cost the sanitizer's allocator a mapping of its own each time, most
    // of the time of a run.
    static const auto command = std::make_unique<Command> (0.7f);
    command->state = idle;
    command->length = 1000;
    command->transferFlag = false;
    command->reportsWritten = 0;
    command->deleteFlag = false;
    TransferMachine machine (*command);
    Host host;

    for (std::size_t i = 0; i < size; ++i)
    {
        const auto before = command->state.load();
        const auto next = [&] { return i + 1 < size ? data[++i] : std::uint8_t{0}; };
        TransferEffects e;

        switch (data[i] % 8)
        {
            case 0: // Transfer pressed: only possible while its button is on
                if (!host.transfer)
                    continue;
                e = machine.beginTransfer();
                check (before == idle && e.report && (*e.report)[1] == 0xD0 && (*e.report)[2] == 1);
                break;
            case 1: // Delete pressed, which turns the three buttons off, then OK
                if (!host.remove)
                    continue;
                host.transfer = host.remove = host.open = false;
                e = machine.beginDelete (host.connected);
                check (before == idle);
                check (host.connected == e.report.has_value());
                break;
            case 2: // any answer of any length
            {
                std::uint8_t buffer[64] = {};
                buffer[1] = next();
                const int counts[] = {64, 63, 62, 1, 0};
                e = machine.inputReceived (buffer, counts[next() % 5]);
                if (e.report)
                    check (before == awaitDeleteAck2 && (*e.report)[1] == 0xD7);
                check (!e.startStream || before == awaitTransferAck2);
                break;
            }
            case 3:
                if (!host.timerRunning)
                    continue;
                e = machine.timeout();
                break;
            case 4:
                if (!host.connected)
                    continue;
                host.connected = false;
                e = machine.deviceRemoved();
                break;
            case 5:
                if (host.connected)
                    continue;
                host.connected = true;
                e = machine.deviceArrived();
                break;
            case 6: // the command thread's end of the stream
                command->endStream();
                continue;
            default: // the well-formed answers, so that deep paths are reached
            {
                const std::uint8_t codes[] = {0xD8, 0xDC, 0xDD, 0xDE, 0xDF};
                e = machine.handleAnswer (codes[next() % 5]);
                break;
            }
        }

        check (!e.report || !e.startStream);
        host.apply (e);
        check (host.written == e.report && host.streamStarted == e.startStream);

        check (host.timerRunning == machine.isBusy());
        check (!machine.isBusy() || !(host.transfer || host.remove || host.open));
        check (machine.isBusy() || host.open);
        check (command->state.load() >= idle && command->state.load() <= awaitDeleteResult2);
    }

    if (machine.isBusy())
        host.apply (machine.timeout());
    check (!machine.isBusy() && !host.timerRunning && host.open);
    check (!command->transferFlag && !command->deleteFlag);
    return 0;
}

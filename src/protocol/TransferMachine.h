#pragma once

#include "protocol/Command.h"
#include "protocol/Reports.h"
#include "text/Status.h"

#include <optional>

namespace brevane
{

/** What an event does to one of the three main buttons. The host resolves the conditional
    rules with its own view of the controller's presence and of a picture being ready. */
enum class ButtonRule
{
    same,
    off,
    on,
    onIfPicture,
    onIfConnected,
    onIfConnectedAndPicture,
};

/** Everything an event asks of its host, to be carried out in this order: write the report,
    start the data stream, act on the time-out, set the buttons, show the status. */
struct TransferEffects
{
    enum class Timeout
    {
        keep,
        start,
        stop,
    };

    std::optional<HidReport> report;
    bool startStream = false;
    Timeout timeout = Timeout::keep;
    ButtonRule transferButton = ButtonRule::same;
    ButtonRule deleteButton = ButtonRule::same;
    ButtonRule openButton = ButtonRule::same;
    std::optional<StatusId> status;
};

/** The transfer and delete state machine. It keeps its state in the shared Command (so that
    the command thread can see it) and tells its host, through the effects it returns, what to
    write, when to start the stream and the time-out, and what to show. The desktop tool and
    brevane-cli are its two hosts. Message thread only. */
class TransferMachine final
{
public:
    static constexpr int operationTimeoutMs = 10000;

    explicit TransferMachine (Command& commandToDrive)
        : command (commandToDrive)
    {
    }

    /** Starts a transfer of the picture held in the command. */
    TransferEffects beginTransfer();

    /** Starts a delete, or fails at once when no controller is connected. */
    TransferEffects beginDelete (bool deviceConnected);

    /** One input report of @p count bytes; only 64 or 63 bytes hold an answer. */
    TransferEffects inputReceived (const std::uint8_t* buffer, int count);

    /** An answer code from the device. */
    TransferEffects handleAnswer (std::uint8_t code);

    /** The operation's time-out has fired. */
    TransferEffects timeout();

    /** The controller has gone (the device link has already forgotten it). */
    TransferEffects deviceRemoved();

    /** The controller has been found after an arrival. */
    TransferEffects deviceArrived();

    std::int32_t state() const noexcept { return command.state.load(); }
    bool isBusy() const noexcept { return state() != idle; }

private:
    TransferEffects finishOperation (StatusId status);

    /** In sendingData with every report written, ends the stream as the command thread does;
        the state after that. */
    std::int32_t endWrittenStream();

    Command& command;
};

} // namespace brevane

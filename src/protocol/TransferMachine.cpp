/*
 * Steps one device operation at a time through its states and answers each event with the effects
 * its host must carry out. A transfer passes two acknowledgements, the data stream and two
 * results; a delete passes two acknowledgements, the execute report and two results. An answer
 * that does not suit the current state changes nothing. The command thread may end the stream
 * while an answer is being handled, so both sides do it through Command::endStream.
 */
#include "protocol/TransferMachine.h"

namespace brevane
{
namespace
{
TransferEffects failure (StatusId status)
{
    TransferEffects effects;
    effects.status = status;
    return effects;
}
} // namespace

TransferEffects TransferMachine::beginTransfer()
{
    TransferEffects effects;
    effects.transferButton = effects.deleteButton = effects.openButton = ButtonRule::off;
    effects.report = makeStartReport (1, command.length);
    effects.timeout = TransferEffects::Timeout::start;
    effects.status = StatusId::transferring;
    // Set before the host gets the effects, so the machine is already waiting for the
    // acknowledgement when the start report is written.
    command.state = awaitTransferAck1;
    return effects;
}

TransferEffects TransferMachine::beginDelete (bool deviceConnected)
{
    // Nothing has been sent, so no report or time-out is asked for, only the failed status and the
    // open button.
    if (!deviceConnected)
    {
        command.state = idle;
        auto effects = failure (StatusId::deleteFailed);
        effects.openButton = ButtonRule::on;
        return effects;
    }

    TransferEffects effects;
    effects.report = makeStartReport (0, 0);
    effects.timeout = TransferEffects::Timeout::start;
    effects.status = StatusId::deleting;
    command.state = awaitDeleteAck1;
    return effects;
}

TransferEffects TransferMachine::inputReceived (const std::uint8_t* buffer, int count)
{
    const auto code = answerCode (buffer, count);
    return code ? handleAnswer (*code) : TransferEffects{};
}

TransferEffects TransferMachine::handleAnswer (std::uint8_t code)
{
    // The default keeps the time-out as it is: the one started with the operation runs on across
    // the answers until the operation finishes.
    TransferEffects effects;
    auto current = command.state.load();

    switch (code)
    {
        case ReportCode::AckAnswer:
            if (current == awaitTransferAck1)
                command.state = awaitTransferAck2;
            else if (current == awaitTransferAck2)
            {
                // Must come before sendingData is set: a count left by the last transfer could
                // make endWrittenStream take the new stream for a finished one.
                command.reportsWritten = 0;
                command.state = sendingData; // before the thread exists, which tests for it
                effects.startStream = true;
            }
            else if (current == awaitDeleteAck1)
                command.state = awaitDeleteAck2;
            else if (current == awaitDeleteAck2)
            {
                effects.report = makeExecuteDeleteReport();
                command.state = awaitDeleteResult1;
            }
            break;

        case ReportCode::TransferOkAnswer:
        case ReportCode::TransferErrorAnswer:
        {
            const bool ok = code == ReportCode::TransferOkAnswer;
            if (current == sendingData)
                current = endWrittenStream();
            if (current == sendingData)
            {
                // An early answer, OK or error, only sets the flag; a second early one finds it
                // set and fails the transfer at once. After a single early one, the stream ends in
                // awaitTransferResult2 and the next result finishes as transferFailed, even if it
                // is OK.
                if (command.transferFlag.exchange (true))
                    return finishOperation (StatusId::transferFailed);

                // The stream may have ended between the state read above and the flag, without
                // seeing the flag: the answer still counts as the first result.
                command.endStream (awaitTransferResult1);
                break;
            }
            if (current == awaitTransferResult1)
            {
                // The first result never finishes the operation. An error is only remembered, so
                // an error followed by an OK still ends as transferFailed.
                if (!ok)
                    command.transferFlag = true;
                command.state = awaitTransferResult2;
            }
            else if (current == awaitTransferResult2)
            {
                if (ok && !command.transferFlag)
                    return finishOperation (StatusId::transferSuccess);
                return finishOperation (StatusId::transferFailed);
            }
            break;
        }

        case ReportCode::DeleteOkAnswer:
        case ReportCode::DeleteErrorAnswer:
        {
            const bool ok = code == ReportCode::DeleteOkAnswer;
            if (current == awaitDeleteResult1)
            {
                // Kept for the second result, as in a transfer: both must be OK for deleteSuccess.
                if (!ok)
                    command.deleteFlag = true;
                command.state = awaitDeleteResult2;
            }
            else if (current == awaitDeleteResult2)
            {
                if (ok && !command.deleteFlag)
                    return finishOperation (StatusId::deleteSuccess);
                return finishOperation (StatusId::deleteFailed);
            }
            break;
        }

        default:
            break; // 0xD9 to 0xDB and every unknown code mean nothing here
    }
    return effects;
}

std::int32_t TransferMachine::endWrittenStream()
{
    // The controller answers as soon as it has the last report, which may be before the command
    // thread has taken its last step; those answers are the results, not answers out of turn.
    if (command.reportsWritten.load() < dataReportCount (command.length))
        return sendingData;
    return command.endStream(); // unless the thread ended it first
}

TransferEffects TransferMachine::finishOperation (StatusId status)
{
    // Read before state becomes idle, which counts as neither kind of operation; read later, it
    // would clear deleteFlag after a transfer and leave transferFlag set for the next one.
    const bool wasTransfer = isTransferState (command.state.load());
    TransferEffects effects;
    effects.timeout = TransferEffects::Timeout::stop;
    command.state = idle;
    effects.transferButton = ButtonRule::onIfPicture;
    effects.deleteButton = ButtonRule::on;
    effects.openButton = ButtonRule::on;
    effects.status = status;
    if (wasTransfer)
        command.transferFlag = false;
    else
        command.deleteFlag = false;
    return effects;
}

TransferEffects TransferMachine::timeout()
{
    TransferEffects effects;
    effects.timeout = TransferEffects::Timeout::stop;

    // Takes the old state and sets idle in one step. A command thread still sending sees the
    // change after its report in hand, and its endStream cannot overwrite idle.
    const auto current = command.state.exchange (idle);
    if (isTransferState (current))
    {
        effects.status = StatusId::transferFailed;
        command.transferFlag = false;
    }
    else if (isDeleteState (current))
    {
        effects.status = StatusId::deleteFailed;
        command.deleteFlag = false;
    }

    // Without a controller, the transfer and delete buttons keep the state they have.
    effects.deleteButton = ButtonRule::onIfConnected;
    effects.transferButton = ButtonRule::onIfConnectedAndPicture;
    effects.openButton = ButtonRule::on;
    return effects;
}

TransferEffects TransferMachine::deviceRemoved()
{
    TransferEffects effects;
    const auto current = command.state.exchange (idle);
    // When idle there is no operation to fail, so only the buttons change.
    if (current != idle)
    {
        effects =
            failure (isTransferState (current) ? StatusId::transferFailed : StatusId::deleteFailed);
        // Set after the assignment above, which replaces the whole of effects.
        effects.timeout = TransferEffects::Timeout::stop;
        if (isTransferState (current))
            command.transferFlag = false;
        else
            command.deleteFlag = false;
    }
    effects.transferButton = ButtonRule::off;
    effects.deleteButton = ButtonRule::off;
    effects.openButton = ButtonRule::on;
    return effects;
}

TransferEffects TransferMachine::deviceArrived()
{
    // Touches neither the state nor the flags, and the open button stays as it is.
    TransferEffects effects;
    effects.transferButton = ButtonRule::onIfPicture;
    effects.deleteButton = ButtonRule::on;
    return effects;
}

} // namespace brevane

/*
 * Checks TransferMachine by putting a Command into a chosen state, calling the machine's methods,
 * and comparing both the Command's state and flags and the returned TransferEffects. The effects
 * tell a host what to send, show, enable and time; the tests read them and carry nothing out. One
 * table lists the answers that have a consequence, and a loop over states, flags and codes treats
 * whatever the table leaves out as an answer that must be ignored. Later tests cover the events
 * that end an operation, the decision at the end of the data stream, and whole runs.
 */
#include "protocol/TransferMachine.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace brevane
{
namespace
{
using Timeout = TransferEffects::Timeout;
using B = ButtonRule;

// The t codes have consequences in transfer states alone and the d codes in delete states alone.
// ack serves both kinds, so the state decides what an acknowledgement leads to.
constexpr std::uint8_t ack = 0xD8, tOk = 0xDC, tErr = 0xDD, dOk = 0xDE, dErr = 0xDF;

/** How every host shows the status of @p effects: its kind and its text. */
std::optional<StatusKind> kindOf (const TransferEffects& effects)
{
    // An absent status becomes nullopt, so a test that expects a kind fails on the comparison
    // instead of reading an empty optional.
    return effects.status ? std::optional (statusKindOf (*effects.status)) : std::nullopt;
}

juce::String textOf (const TransferEffects& effects)
{
    return effects.status ? statusTextOf (*effects.status) : juce::String();
}

struct Machine
{
    // Puts the command straight into the given state, without the events that lead there, so that
    // a test can start in the middle of an operation.
    explicit Machine (std::int32_t state = idle, bool transferFlag = false, bool deleteFlag = false)
    {
        command->state = state;
        command->transferFlag = transferFlag;
        command->deleteFlag = deleteFlag;
        // beginTransfer has to pass this length on, and the number of data reports is derived from
        // it.
        command->length = 1234;
    }

    std::unique_ptr<Command> command = std::make_unique<Command> (0.7f);
    // Built from *command, so command must stay declared above it: members are initialised in that
    // order. The constructor's body changes the command afterwards, and the machine sees that
    // because it acts on the same object.
    TransferMachine machine{*command};
};

/** An answer that the machine acts on, and everything that must follow from it. */
struct AnswerRow
{
    std::int32_t state;
    int flag; // transferFlag in transfer states, deleteFlag in delete states; any: -1
    std::uint8_t code;
    std::int32_t next;
    // Here -1 demands that the flag stays as it was; it does not mean that the value is ignored.
    int nextFlag;           // as before: -1
    const char* finishText; // null: the operation goes on
    // Both switches are compared for every row, so the default false also demands that no stream
    // starts and no report is sent.
    bool stream = false;
    bool executeDelete = false;
};

// A row whose flag is -1 applies with the flag clear and with it set. No two rows match the same
// state, flag and code, so their order has no effect. The flag carries a failure forward: tErr in
// awaitTransferResult1 sets it, and a good tOk in awaitTransferResult2 then still ends in
// "Transfer failed.". The sendingData rows hold while data reports are still to be written; the
// moment after the last one has its own test below.
const AnswerRow answerRows[] = {
    {awaitTransferAck1, -1, ack, awaitTransferAck2, -1, nullptr},
    {awaitTransferAck2, -1, ack, sendingData, -1, nullptr, true},
    {awaitDeleteAck1, -1, ack, awaitDeleteAck2, -1, nullptr},
    {awaitDeleteAck2, -1, ack, awaitDeleteResult1, -1, nullptr, false, true},
    {sendingData, 0, tOk, sendingData, 1, nullptr},
    {sendingData, 0, tErr, sendingData, 1, nullptr},
    {sendingData, 1, tOk, idle, 0, "Transfer failed."},
    {sendingData, 1, tErr, idle, 0, "Transfer failed."},
    {awaitTransferResult1, -1, tOk, awaitTransferResult2, -1, nullptr},
    {awaitTransferResult1, -1, tErr, awaitTransferResult2, 1, nullptr},
    {awaitTransferResult2, 0, tOk, idle, 0, "Transfer success."},
    {awaitTransferResult2, 1, tOk, idle, 0, "Transfer failed."},
    {awaitTransferResult2, -1, tErr, idle, 0, "Transfer failed."},
    {awaitDeleteResult1, -1, dOk, awaitDeleteResult2, -1, nullptr},
    {awaitDeleteResult1, -1, dErr, awaitDeleteResult2, 1, nullptr},
    {awaitDeleteResult2, 0, dOk, idle, 0, "File deleted."},
    {awaitDeleteResult2, 1, dOk, idle, 0, "Delete failed."},
    {awaitDeleteResult2, -1, dErr, idle, 0, "Delete failed."},
};

// Null means that the table gives this answer no consequence, which the caller turns into the
// demand that nothing changes.
const AnswerRow* findRow (std::int32_t state, bool flag, std::uint8_t code)
{
    for (const auto& row : answerRows)
        if (row.state == state && (row.flag < 0 || row.flag == int (flag)) && row.code == code)
            return &row;
    return nullptr;
}

// Pass the state from before the event. Once a delete has ended the command is idle, and choosing
// by that new state would read transferFlag instead of deleteFlag.
bool flagOf (const Command& command, std::int32_t stateForKind)
{
    return isDeleteState (stateForKind) ? command.deleteFlag : command.transferFlag.load();
}

// Every (state, marker, code) pair: the listed ones act as their row says, all others change
// nothing at all.
TEST (TransferMachine, EveryAnswerInEveryState)
{
    // Besides the five codes with a meaning, the list holds neighbours of theirs, such as 0xD7 and
    // 0xD9 around ack, and both ends of the byte range.
    const std::uint8_t codes[] = {0x00, 0x01, 0xD0, 0xD1, 0xD7, ack,  0xD9, 0xDA,
                                  0xDB, tOk,  tErr, dOk,  dErr, 0xE0, 0xFF};
    // Counts through the states as integers, so idle must stay the lowest and awaitDeleteResult2
    // the highest. A state added outside that range would go untested here.
    for (std::int32_t state = idle; state <= awaitDeleteResult2; ++state)
        for (bool flag : {false, true})
            for (auto code : codes)
            {
                SCOPED_TRACE (testing::Message()
                              << "state " << state << " flag " << flag << " code " << int (code));
                // Sets just the flag that belongs to the state's kind and leaves the other false.
                // For idle that is transferFlag.
                Machine m (state, !isDeleteState (state) && flag, isDeleteState (state) && flag);
                const auto effects = m.machine.handleAnswer (code);
                const auto* row = findRow (state, flag, code);

                if (row == nullptr)
                {
                    EXPECT_EQ (m.command->state.load(), state);
                    EXPECT_EQ (flagOf (*m.command, state), flag);
                    EXPECT_FALSE (effects.report || effects.startStream || effects.status);
                    EXPECT_EQ (effects.timeout, Timeout::keep);
                    continue;
                }

                EXPECT_EQ (m.command->state.load(), row->next);
                // With nextFlag -1 the old value must survive: tOk in awaitTransferResult1 with
                // the flag set moves on to awaitTransferResult2 and leaves it set, so the transfer
                // is still going to fail.
                EXPECT_EQ (flagOf (*m.command, state),
                           row->nextFlag < 0 ? flag : row->nextFlag == 1);
                EXPECT_EQ (effects.startStream, row->stream);
                EXPECT_EQ (effects.report.has_value(), row->executeDelete);
                if (row->executeDelete)
                {
                    EXPECT_EQ (*effects.report, makeExecuteDeleteReport());
                }

                if (row->finishText == nullptr)
                {
                    // While the operation goes on, the timer is kept, so an answer in the middle
                    // neither stops nor restarts it.
                    EXPECT_FALSE (effects.status.has_value());
                    EXPECT_EQ (effects.timeout, Timeout::keep);
                    EXPECT_EQ (effects.transferButton, B::same);
                    continue;
                }
                // Two texts report success; every other finish text in the table must come with
                // the error kind.
                const bool good = juce::String (row->finishText) == "Transfer success." ||
                                  juce::String (row->finishText) == "File deleted.";
                EXPECT_EQ (kindOf (effects), good ? StatusKind::normal : StatusKind::error);
                EXPECT_EQ (textOf (effects), row->finishText);
                EXPECT_EQ (effects.timeout, Timeout::stop);
                EXPECT_EQ (effects.transferButton, B::onIfPicture);
                EXPECT_EQ (effects.deleteButton, B::on);
                EXPECT_EQ (effects.openButton, B::on);
            }
}

TEST (TransferMachine, BeginTransferWritesTheStartReportAndDisablesEverything)
{
    Machine m;
    const auto effects = m.machine.beginTransfer();
    EXPECT_EQ (m.command->state.load(), awaitTransferAck1);
    ASSERT_TRUE (effects.report.has_value());
    // The first argument is 1 for a transfer and 0 for a delete. The length is the one that
    // Machine put into the command.
    EXPECT_EQ (*effects.report, makeStartReport (1, 1234));
    EXPECT_EQ (effects.timeout, Timeout::start);
    EXPECT_EQ (kindOf (effects), StatusKind::normal);
    EXPECT_EQ (textOf (effects), "Transferring image...");
    EXPECT_EQ (effects.transferButton, B::off);
    EXPECT_EQ (effects.deleteButton, B::off);
    EXPECT_EQ (effects.openButton, B::off);
}

TEST (TransferMachine, BeginDeleteWithAndWithoutAController)
{
    Machine connected;
    auto effects = connected.machine.beginDelete (true);
    EXPECT_EQ (connected.command->state.load(), awaitDeleteAck1);
    ASSERT_TRUE (effects.report.has_value());
    EXPECT_EQ (*effects.report, makeStartReport (0, 0));
    EXPECT_EQ (effects.timeout, Timeout::start);
    EXPECT_EQ (textOf (effects), "Deleting...");
    // Unlike a transfer, which switches all three buttons off, a delete leaves the open button as
    // it is.
    EXPECT_EQ (effects.openButton, B::same);

    // Without a controller the delete is refused before it begins: the state stays idle, no report
    // goes out and the timer is left alone, yet an error is still shown.
    Machine absent;
    effects = absent.machine.beginDelete (false);
    EXPECT_EQ (absent.command->state.load(), idle);
    EXPECT_FALSE (effects.report.has_value());
    EXPECT_EQ (effects.timeout, Timeout::keep);
    EXPECT_EQ (kindOf (effects), StatusKind::error);
    EXPECT_EQ (textOf (effects), "Delete failed.");
    EXPECT_EQ (effects.transferButton, B::same);
    EXPECT_EQ (effects.deleteButton, B::same);
    EXPECT_EQ (effects.openButton, B::on);
}

/** An event that ends whatever operation runs, and how it leaves the timer and the buttons. */
struct EndingEvent
{
    const char* name;
    // A plain function pointer, so the lambdas in the rows must not capture anything.
    TransferEffects (*happen) (TransferMachine&);
    // Applies to idle alone. When an operation is running, both events must stop the timer.
    Timeout timeoutWhenIdle;
    ButtonRule transferButton;
    ButtonRule deleteButton;
};

// GoogleTest finds this overload through the argument's namespace and prints the row's name in its
// messages instead of the raw bytes of the struct.
void PrintTo (const EndingEvent& event, std::ostream* out)
{
    *out << event.name;
}

class EndingEvents : public testing::TestWithParam<EndingEvent>
{
};

// The time-out and the removal in every state: both end any operation as failed and return to
// idle; in idle they only set the buttons.
TEST_P (EndingEvents, EndAnyOperationAsFailedInEveryState)
{
    const auto& event = GetParam();
    for (std::int32_t state = idle; state <= awaitDeleteResult2; ++state)
    {
        SCOPED_TRACE (state);
        // Null stands for idle, where nothing can fail and so no status may appear.
        const char* failedText = isTransferState (state) ? "Transfer failed."
                                 : isDeleteState (state) ? "Delete failed."
                                                         : nullptr;

        // Both flags start set, because the later check that the ended operation's flag is clear
        // would prove nothing if it had been clear from the beginning.
        Machine m (state, true, true);
        const auto effects = event.happen (m.machine);
        EXPECT_EQ (m.command->state.load(), idle);
        EXPECT_EQ (effects.status.has_value(), failedText != nullptr);
        EXPECT_EQ (effects.timeout, failedText != nullptr ? Timeout::stop : event.timeoutWhenIdle);
        if (failedText != nullptr)
        {
            EXPECT_EQ (kindOf (effects), StatusKind::error);
            EXPECT_EQ (textOf (effects), failedText);
            EXPECT_FALSE (flagOf (*m.command, state));
        }
        EXPECT_EQ (effects.transferButton, event.transferButton);
        EXPECT_EQ (effects.deleteButton, event.deleteButton);
        EXPECT_EQ (effects.openButton, B::on);
    }
}

// The last lambda names each test after its row, so the names must be unique and made of
// characters that GoogleTest accepts in a test name.
INSTANTIATE_TEST_SUITE_P (
    Events, EndingEvents,
    testing::Values (EndingEvent{"Timeout", [] (TransferMachine& m) { return m.timeout(); },
                                 Timeout::stop, B::onIfConnectedAndPicture, B::onIfConnected},
                     EndingEvent{"Removal", [] (TransferMachine& m) { return m.deviceRemoved(); },
                                 Timeout::keep, B::off, B::off}),
    [] (const auto& row) { return std::string (row.param.name); });

TEST (TransferMachine, ArrivalEnablesTransferAndDeleteOnly)
{
    Machine m;
    const auto effects = m.machine.deviceArrived();
    EXPECT_EQ (effects.transferButton, B::onIfPicture);
    EXPECT_EQ (effects.deleteButton, B::on);
    // A removal leaves the open button on, so an arrival has nothing to undo there.
    EXPECT_EQ (effects.openButton, B::same);
    EXPECT_FALSE (effects.status.has_value());
}

TEST (TransferMachine, OnlyReadsOf64Or63BytesHoldAnAnswer)
{
    for (int count : {64, 63, 62, 1, 0, -1, 65})
    {
        SCOPED_TRACE (count);
        Machine m (awaitTransferAck1);
        // The code sits at index 1 and all other bytes are zero, so a step to awaitTransferAck2
        // shows that it was read from there, for 64 bytes as for 63. The count 65 is larger than
        // this buffer and has to be refused by the count alone.
        std::uint8_t buffer[64] = {0, ack};
        m.machine.inputReceived (buffer, count);
        EXPECT_EQ (m.command->state.load(),
                   count == 64 || count == 63 ? awaitTransferAck2 : awaitTransferAck1);
    }
}

// The controller answers once it has the last report, which can be before the command thread
// has marked the stream's end: once every report is written those answers are the results.
// Before that they are answers out of turn.
TEST (TransferMachine, ResultsRightAfterTheLastReportCountAsTheResults)
{
    const struct
    {
        const char* name;
        bool allWritten;
        std::uint8_t first, second;
        const char* text;
    } rows[] = {
        {"both good, stream written", true, tOk, tOk, "Transfer success."},
        {"first bad, stream written", true, tErr, tOk, "Transfer failed."},
        {"second bad, stream written", true, tOk, tErr, "Transfer failed."},
        {"both good, one report still to write", false, tOk, tOk, "Transfer failed."},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        Machine m (sendingData);
        const auto count = dataReportCount (m.command->length);
        // One report short of the count is enough to make the stream still running. Then the first
        // tOk merely sets transferFlag and the second ends the transfer as failed, whereas with
        // all reports written the same two answers are the two results and it succeeds.
        m.command->reportsWritten = row.allWritten ? count : count - 1u;
        EXPECT_FALSE (m.machine.handleAnswer (row.first).status.has_value());
        EXPECT_EQ (textOf (m.machine.handleAnswer (row.second)), row.text);
        EXPECT_EQ (m.command->state.load(), idle);
    }
}

// The one decision at the end of the data stream, as the command thread and the machine take it.
TEST (TransferMachine, TheEndOfTheStreamFollowsTheFlagAndNeverRevivesAnEndedOperation)
{
    // The rows follow one rule: the state moves only if it still equals from. Then a set flag
    // leads to awaitTransferResult2, since one result has already come, and a clear one to
    // awaitTransferResult1. In the last row the flag is set, but the state is awaitDeleteResult1
    // and not from, so the delete is left alone.
    const struct
    {
        const char* name;
        std::int32_t state;
        bool flag;
        std::int32_t from;
        std::int32_t after;
    } rows[] = {
        {"no result during the stream", sendingData, false, sendingData, awaitTransferResult1},
        {"a result during the stream", sendingData, true, sendingData, awaitTransferResult2},
        {"ended by the time-out meanwhile", idle, false, sendingData, idle},
        {"ended, then a result came", awaitTransferResult1, false, sendingData,
         awaitTransferResult1},
        {"ended before the flag could be seen", awaitTransferResult1, true, awaitTransferResult1,
         awaitTransferResult2},
        {"ended, nothing came meanwhile", awaitTransferResult1, false, awaitTransferResult1,
         awaitTransferResult1},
        {"a delete runs", awaitDeleteResult1, true, awaitTransferResult1, awaitDeleteResult1},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        Machine m (row.state, row.flag);
        // The returned state and the stored one must agree, also when nothing was changed.
        EXPECT_EQ (m.command->endStream (row.from), row.after);
        EXPECT_EQ (m.command->state.load(), row.after);
    }
}

// transferFlag stands for either of two things, and either fails a transfer whose answers are
// otherwise good enough: a result while the stream runs (then only one more result is awaited),
// and an error as the first result after it.
TEST (TransferMachine, EitherMeaningOfTheTransferFlagFailsTheTransfer)
{
    const struct
    {
        const char* name;
        std::vector<std::uint8_t> duringStream, afterStream;
        const char* text;
    } rows[] = {
        {"two good results after the stream", {}, {tOk, tOk}, "Transfer success."},
        {"a good result during the stream, one after it", {tOk}, {tOk}, "Transfer failed."},
        {"an error first after the stream, then a good one", {}, {tErr, tOk}, "Transfer failed."},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        Machine m (sendingData);
        for (auto code : row.duringStream)
            EXPECT_FALSE (m.machine.handleAnswer (code).status.has_value());
        // Must come between the two groups of answers. In the second row the tOk before it has set
        // the flag, so this call goes to awaitTransferResult2 and a single further tOk ends the
        // transfer as failed.
        m.command->endStream();
        // Overwritten by each answer after the stream, so what remains are the effects of the one
        // that ends the transfer.
        TransferEffects last;
        for (auto code : row.afterStream)
            last = m.machine.handleAnswer (code);
        EXPECT_EQ (textOf (last), row.text);
        EXPECT_FALSE (m.machine.isBusy());
        EXPECT_FALSE (m.command->transferFlag.load());
    }
}

TEST (TransferMachine, WholeTransferAndWholeDelete)
{
    Machine m;
    m.machine.beginTransfer();
    m.machine.handleAnswer (ack);
    EXPECT_TRUE (m.machine.handleAnswer (ack).startStream);
    // Without this step the next tOk would count as a result during the stream, and the one after
    // it would end the transfer as failed.
    m.command->state = awaitTransferResult1; // what the command thread does at the stream's end
    m.machine.handleAnswer (tOk);
    EXPECT_EQ (textOf (m.machine.handleAnswer (tOk)), "Transfer success.");
    EXPECT_FALSE (m.machine.isBusy());

    // The same machine goes on to a delete, so the finished transfer must leave nothing behind
    // that disturbs one.
    m.machine.beginDelete (true);
    m.machine.handleAnswer (ack);
    EXPECT_TRUE (m.machine.handleAnswer (ack).report.has_value());
    m.machine.handleAnswer (ack); // a third acknowledgement changes nothing
    m.machine.handleAnswer (dOk);
    EXPECT_EQ (textOf (m.machine.handleAnswer (dOk)), "File deleted.");
    EXPECT_FALSE (m.machine.isBusy());
}

} // namespace
} // namespace brevane

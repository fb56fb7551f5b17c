/*
 * Checks how applyTransferEffects turns the effects of an event into calls on a host's port. One
 * group of tests runs real TransferMachine events and looks only at what happens to the three
 * buttons, given whether a controller is connected and a picture is loaded. The other builds
 * effects by hand and compares the full log of port calls, so that their order counts as well as
 * their content.
 */
#include "protocol/TransferHost.h"
#include "protocol/TransferMachine.h"

#include "protocol/Reports.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>

namespace brevane
{
namespace
{
using B = ButtonRule;
using Timeout = TransferEffects::Timeout;

/** Writes down what the host asked for, in order. */
struct RecordingPort final : TransferPort
{
    // One entry per call, each closed by a semicolon, so a single string comparison finds a
    // missing, extra or misplaced call.
    std::string log;

    void writeReport (const HidReport& report) override
    {
        // Only the code in byte 1 is logged, in decimal: a start report, 0xD0, appears as 208.
        log += "write " + std::to_string (report[1]) + ";";
    }
    void startStream() override { log += "stream;"; }
    void startTimeout (int milliseconds) override
    {
        log += "timer " + std::to_string (milliseconds) + ";";
    }
    void stopTimeout() override { log += "timer off;"; }
    void setButtonEnabled (MainButton button, bool enabled) override
    {
        // Indexed by the value of MainButton, so the names must stay in the order of its
        // enumerators.
        const char* names[] = {"transfer", "delete", "open"};
        log += std::string (names[static_cast<int> (button)]) + (enabled ? " on;" : " off;");
    }
    void reportStatus (StatusId status) override
    {
        log += "status " + statusTextOf (status).toStdString() + ";";
    }
};

/** The three buttons after an event, as its host sets them: "on", "off" or "same" each. */
std::string buttonsAfter (const TransferEffects& effects, HostConditions conditions)
{
    struct Buttons final : TransferPort
    {
        // A button keeps "same" unless the port is called for it, which tells a button left alone
        // from one switched off. The slots follow the values of MainButton.
        std::string state[3] = {"same", "same", "same"};
        void writeReport (const HidReport&) override {}
        void startStream() override {}
        void startTimeout (int) override {}
        void stopTimeout() override {}
        void setButtonEnabled (MainButton button, bool enabled) override
        {
            state[static_cast<int> (button)] = enabled ? "on" : "off";
        }
        void reportStatus (StatusId) override {}
    } buttons;
    applyTransferEffects (effects, buttons, conditions);
    return buttons.state[0] + " " + buttons.state[1] + " " + buttons.state[2];
}

// One event with the situation before it and the buttons expected after it.
struct ButtonsRow
{
    const char* name;
    std::int32_t state; // the machine's before the event
    // A plain function pointer, so the lambdas in the table must not capture anything; they get
    // the machine as their argument.
    TransferEffects (*event) (TransferMachine&);
    // Two flags in this order: controller connected, picture loaded.
    HostConditions conditions;
    const char* buttons; // transfer, delete, open
};

// Lets googletest name the row in a failure message instead of dumping its bytes.
std::ostream& operator<< (std::ostream& out, const ButtonsRow& row)
{
    return out << row.name;
}

class ButtonsByEvent : public testing::TestWithParam<ButtonsRow>
{
};

// The buttons after each event, with what the host knows of the controller and the picture.
TEST_P (ButtonsByEvent, AreSetAsTheEventAsks)
{
    const auto& row = GetParam();
    Command command (0.7f);
    // Set before the event, because the machine works on this command and the same event can have
    // other effects in another state.
    command.state = row.state;
    TransferMachine machine (command);
    EXPECT_EQ (buttonsAfter (row.event (machine), row.conditions), row.buttons);
}

constexpr std::uint8_t transferOk = 0xDC;

// A conditional rule whose condition fails leaves the button alone and does not switch it off. A
// transfer that ends with {true, false} therefore gives "same on on": transfer needs a picture,
// delete only the controller, and open neither. Removal, in contrast, switches transfer and delete
// off outright.
INSTANTIATE_TEST_SUITE_P (
    Events, ButtonsByEvent,
    testing::Values (ButtonsRow{"Transfer",
                                idle,
                                [] (TransferMachine& m) { return m.beginTransfer(); },
                                {true, true},
                                "off off off"},
                     ButtonsRow{"DeleteConfirmed",
                                idle,
                                [] (TransferMachine& m) { return m.beginDelete (true); },
                                {true, true},
                                "same same same"},
                     ButtonsRow{"DeleteConfirmedWithoutAController",
                                idle,
                                [] (TransferMachine& m) { return m.beginDelete (false); },
                                {false, true},
                                "same same on"},
                     ButtonsRow{"TransferEndsWithAPicture",
                                awaitTransferResult2,
                                [] (TransferMachine& m) { return m.handleAnswer (transferOk); },
                                {true, true},
                                "on on on"},
                     ButtonsRow{"TransferEndsWithoutAPicture",
                                awaitTransferResult2,
                                [] (TransferMachine& m) { return m.handleAnswer (transferOk); },
                                {true, false},
                                "same on on"},
                     ButtonsRow{"TimeoutConnectedWithAPicture",
                                awaitTransferAck1,
                                [] (TransferMachine& m) { return m.timeout(); },
                                {true, true},
                                "on on on"},
                     ButtonsRow{"TimeoutConnectedWithoutAPicture",
                                awaitDeleteAck1,
                                [] (TransferMachine& m) { return m.timeout(); },
                                {true, false},
                                "same on on"},
                     ButtonsRow{"TimeoutWithoutAController",
                                awaitDeleteAck1,
                                [] (TransferMachine& m) { return m.timeout(); },
                                {false, true},
                                "same same on"},
                     ButtonsRow{"Removal",
                                sendingData,
                                [] (TransferMachine& m) { return m.deviceRemoved(); },
                                {false, true},
                                "off off on"},
                     ButtonsRow{"ArrivalWithAPicture",
                                idle,
                                [] (TransferMachine& m) { return m.deviceArrived(); },
                                {true, true},
                                "on on same"},
                     ButtonsRow{"ArrivalWithoutAPicture",
                                idle,
                                [] (TransferMachine& m) { return m.deviceArrived(); },
                                {true, false},
                                "same on same"}),
    [] (const auto& row) { return std::string (row.param.name); });

struct EffectsCase
{
    // Free text for messages; the suite turns it into a valid test name.
    const char* name;
    TransferEffects effects;
    HostConditions conditions;
    // Every port call expected, in order; empty when the effects ask for nothing.
    const char* log;
};

std::ostream& operator<< (std::ostream& out, const EffectsCase& c)
{
    return out << c.name;
}

// Builds effects in one expression for the table. The three rules go to the transfer, delete and
// open buttons in that order, and since they share a type the compiler would not notice a swap.
TransferEffects effects (std::optional<HidReport> report, bool stream, Timeout timeout,
                         ButtonRule transfer, ButtonRule remove, ButtonRule open,
                         std::optional<StatusId> status)
{
    // Begins with the defaults, which ask for nothing, as the first case of the table confirms.
    TransferEffects e;
    e.report = report;
    e.startStream = stream;
    e.timeout = timeout;
    e.transferButton = transfer;
    e.deleteButton = remove;
    e.openButton = open;
    e.status = status;
    return e;
}

class Effects : public testing::TestWithParam<EffectsCase>
{
};

// Every host carries out an event's effects in one order: the report, the stream, the time-out,
// the buttons, the status.
TEST_P (Effects, AreCarriedOutInTheirOneOrder)
{
    // A fresh port for each case, so the log starts empty.
    RecordingPort port;
    applyTransferEffects (GetParam().effects, port, GetParam().conditions);
    EXPECT_EQ (port.log, GetParam().log);
}

// Timeout::keep and B::same must leave no trace in the log, which is why the second
// acknowledgement logs "stream;" alone. In the time-out case the flags are {false, true}: both
// conditional rules need a controller, so transfer and delete get no call and only "open on;"
// stands between the timer and the status.
INSTANTIATE_TEST_SUITE_P (
    Events, Effects,
    testing::Values (EffectsCase{"nothing", TransferEffects{}, {true, true}, ""},
                     EffectsCase{"begin transfer",
                                 effects (makeStartReport (1, 10), false, Timeout::start, B::off,
                                          B::off, B::off, StatusId::transferring),
                                 {true, true},
                                 "write 208;timer 10000;transfer off;delete off;open off;"
                                 "status Transferring image...;"},
                     EffectsCase{"second acknowledgement",
                                 effects (std::nullopt, true, Timeout::keep, B::same, B::same,
                                          B::same, std::nullopt),
                                 {true, true},
                                 "stream;"},
                     EffectsCase{"time-out without a controller",
                                 effects (std::nullopt, false, Timeout::stop,
                                          B::onIfConnectedAndPicture, B::onIfConnected, B::on,
                                          StatusId::deleteFailed),
                                 {false, true},
                                 "timer off;open on;status Delete failed.;"},
                     EffectsCase{"execute delete",
                                 effects (makeExecuteDeleteReport(), false, Timeout::keep, B::same,
                                          B::same, B::same, std::nullopt),
                                 {true, false},
                                 "write 215;"}),
    [] (const auto& row)
    {
        // googletest accepts only letters, digits and underscores in these names, so "time-out
        // without a controller" becomes "time_out_without_a_controller". The cast is needed
        // because isalnum is undefined for negative char values.
        std::string name = row.param.name;
        for (auto& c : name)
            if (!std::isalnum (static_cast<unsigned char> (c)))
                c = '_';
        return name;
    });

} // namespace
} // namespace brevane

#include "protocol/TransferHost.h"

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
    std::string log;

    void writeReport (const HidReport& report) override
    {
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
        const char* names[] = {"transfer", "delete", "open"};
        log += std::string (names[static_cast<int> (button)]) + (enabled ? " on;" : " off;");
    }
    void reportStatus (StatusId status) override
    {
        log += "status " + statusTextOf (status).toStdString() + ";";
    }
};

struct RuleCase
{
    ButtonRule rule;
    const char* whenNothing; // "on", "off" or "same"
    const char* whenConnected;
    const char* whenPicture;
    const char* whenBoth;
};

std::ostream& operator<< (std::ostream& out, const RuleCase& c)
{
    return out << "rule " << static_cast<int> (c.rule);
}

class ButtonRules : public testing::TestWithParam<RuleCase>
{
};

TEST_P (ButtonRules, ResolveWithWhatTheHostKnows)
{
    const auto& c = GetParam();
    const auto text = [] (std::optional<bool> state) {
        return std::string (!state ? "same" : *state ? "on" : "off");
    };
    EXPECT_EQ (text (resolveButtonRule (c.rule, {false, false})), c.whenNothing);
    EXPECT_EQ (text (resolveButtonRule (c.rule, {true, false})), c.whenConnected);
    EXPECT_EQ (text (resolveButtonRule (c.rule, {false, true})), c.whenPicture);
    EXPECT_EQ (text (resolveButtonRule (c.rule, {true, true})), c.whenBoth);
}

INSTANTIATE_TEST_SUITE_P (EveryRule, ButtonRules,
                          testing::Values (RuleCase{B::same, "same", "same", "same", "same"},
                                           RuleCase{B::off, "off", "off", "off", "off"},
                                           RuleCase{B::on, "on", "on", "on", "on"},
                                           RuleCase{B::onIfPicture, "same", "same", "on", "on"},
                                           RuleCase{B::onIfConnected, "same", "on", "same", "on"},
                                           RuleCase{B::onIfConnectedAndPicture, "same", "same",
                                                    "same", "on"}));

struct EffectsCase
{
    const char* name;
    TransferEffects effects;
    HostConditions conditions;
    const char* log;
};

std::ostream& operator<< (std::ostream& out, const EffectsCase& c)
{
    return out << c.name;
}

TransferEffects effects (std::optional<HidReport> report, bool stream, Timeout timeout,
                         ButtonRule transfer, ButtonRule remove, ButtonRule open,
                         std::optional<StatusId> status)
{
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
    RecordingPort port;
    applyTransferEffects (GetParam().effects, port, GetParam().conditions);
    EXPECT_EQ (port.log, GetParam().log);
}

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
        std::string name = row.param.name;
        for (auto& c : name)
            if (!std::isalnum (static_cast<unsigned char> (c)))
                c = '_';
        return name;
    });

} // namespace
} // namespace brevane

// Access states: which error of open() means what, the text and advice of each state, the
// holder of a lock, and the udev rule that gives access.
#include "linux/NodeAccess.h"
#include "linux/UdevRule.h"

#include "helpers/Process.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace brevane
{
namespace
{
using kelhidcom::DeviceState;
using kelhidcom::Diagnosis;

// One error number of open() and the state it must lead to; the name becomes the last part of the
// test's name.
struct ErrorRow
{
    const char* name;
    int error;
    std::optional<DeviceState> state; // nothing: the node has gone
};

// googletest finds this overload by its name and argument type; without it a failing row would be
// printed as raw bytes.
void PrintTo (const ErrorRow& row, std::ostream* out)
{
    *out << row.name;
}

class OpenError : public testing::TestWithParam<ErrorRow>
{
};

TEST_P (OpenError, MeansItsState)
{
    kelhidcom::HidrawNode node;
    // The tag is set for every row, so the last check can tell the two cases apart: EACCES must
    // report an installed rule, while EIO must not, although the node carries the same tag.
    node.uaccessTag = true;
    const auto diagnosis = kelhidcom::diagnoseOpenError (GetParam().error, node);
    // A fatal check, because the lines below dereference the diagnosis. Rows such as ENOENT expect
    // none and end at the return.
    ASSERT_EQ (diagnosis.has_value(), GetParam().state.has_value());
    if (!diagnosis)
        return;
    EXPECT_EQ (diagnosis->state, GetParam().state);
    EXPECT_EQ (diagnosis->cause, std::strerror (GetParam().error));
    EXPECT_EQ (diagnosis->ruleInstalled, diagnosis->state == DeviceState::permissionDenied);
}

// EACCES and EPERM share one state, the three errors of a vanished node give no diagnosis, and the
// rest fall under cannotOpen with the system's own text as the cause.
INSTANTIATE_TEST_SUITE_P (Rows, OpenError,
                          testing::Values (ErrorRow{"EACCES", EACCES,
                                                    DeviceState::permissionDenied},
                                           ErrorRow{"EPERM", EPERM, DeviceState::permissionDenied},
                                           ErrorRow{"ENOENT", ENOENT, std::nullopt},
                                           ErrorRow{"ENODEV", ENODEV, std::nullopt},
                                           ErrorRow{"ENXIO", ENXIO, std::nullopt},
                                           ErrorRow{"EIO", EIO, DeviceState::cannotOpen},
                                           ErrorRow{"EBUSY", EBUSY, DeviceState::cannotOpen},
                                           ErrorRow{"EMFILE", EMFILE, DeviceState::cannotOpen}),
                          [] (const auto& row) { return std::string (row.param.name); });

struct TextRow
{
    const char* name;
    Diagnosis diagnosis;
    const char* begins;                // how the line begins
    std::vector<const char*> contains; // what the advice must say
};

void PrintTo (const TextRow& row, std::ostream* out)
{
    *out << row.name;
}

class StateText : public testing::TestWithParam<TextRow>
{
};

TEST_P (StateText, NamesTheStateAndWhatToDo)
{
    const auto& row = GetParam();
    const auto text = kelhidcom::describe (row.diagnosis);
    // rfind() with position 0 can match only at the very start, so this is a prefix test that does
    // not search the whole text.
    EXPECT_EQ (text.rfind (row.begins, 0), 0u) << text;
    for (const auto* part : row.contains)
        EXPECT_NE (text.find (part), std::string::npos) << text << "\n  lacks: " << part;
    // The description has to stay on one line, whatever advice it carries.
    EXPECT_EQ (text.find ('\n'), std::string::npos) << text;
}

// Builds a diagnosis from just the parts a row cares about. The defaults stand for no cause, no
// known holder and no rule, so make (DeviceState::inUse) is the case of an unknown holder.
Diagnosis make (DeviceState state, std::string cause = {},
                std::optional<kelhidcom::Holder> holder = {}, bool rule = false)
{
    Diagnosis d;
    d.state = state;
    d.cause = std::move (cause);
    d.holder = std::move (holder);
    d.ruleInstalled = rule;
    return d;
}

// The same state can call for different advice: permissionDenied without a rule explains how to
// install one, while with the rule in place it points to the group option and the local session.
INSTANTIATE_TEST_SUITE_P (
    Rows, StateText,
    testing::Values (
        TextRow{"Ok", make (DeviceState::ok), "ok", {}},
        TextRow{"PermissionDeniedWithoutRule",
                make (DeviceState::permissionDenied),
                "permission denied - ",
                {"brevane-cli udev-rule", "/etc/udev/rules.d/71-brevane.rules",
                 "udevadm control --reload", "udevadm trigger"}},
        TextRow{"PermissionDeniedWithRuleNotOnTheSeat",
                make (DeviceState::permissionDenied, {}, {}, true),
                "permission denied - ",
                {"brevane-cli udev-rule --group", "/etc/udev/rules.d/71-brevane.rules",
                 "local session"}},
        TextRow{"InUseByAKnownProcess",
                make (DeviceState::inUse, {}, kelhidcom::Holder{4321, "brevane"}),
                "in use - ",
                {"process 4321 (brevane)"}},
        TextRow{
            "InUseByAnUnknownProcess", make (DeviceState::inUse), "in use - ", {"another program"}},
        TextRow{"UnsupportedFraming",
                make (DeviceState::unsupportedFraming, "no output report"),
                "unsupported framing - no output report; ",
                {"framing=", "report-id=", "list --verbose"}},
        TextRow{"NoHidrawNode", make (DeviceState::noHidrawNode), "no hidraw node - ", {"unplug"}},
        TextRow{"CannotOpen",
                make (DeviceState::cannotOpen, "Input/output error"),
                "cannot be opened - Input/output error",
                {"unplug"}},
        TextRow{"NotInTable", make (DeviceState::notInTable), "not in table", {}}),
    [] (const auto& row) { return std::string (row.param.name); });

// The rows above compare only the beginning of the line, so "ok" followed by advice would pass
// there; these exact comparisons rule that out.
TEST (StateText, OkAndNotInTableHaveNoAdvice)
{
    EXPECT_EQ (kelhidcom::describe (make (DeviceState::ok)), "ok");
    EXPECT_EQ (kelhidcom::describe (make (DeviceState::notInTable)), "not in table");
}

//==============================================================================
TEST (LockHolder, IsFoundInTheKernelsLockListByFile)
{
    test::TemporaryFolder folder;
    const auto path = folder.path() + "/node";
    // The descriptor stays open through the whole test, since the lock taken below belongs to this
    // open file and lives as long as it does.
    const int fd = ::open (path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE (fd, 0);
    struct stat info
    {
    };
    ASSERT_EQ (::fstat (fd, &info), 0);
    // An open file without a lock has no holder; having it open is not enough.
    EXPECT_FALSE (kelhidcom::lockHolder (info.st_dev, info.st_ino).has_value());

    ASSERT_EQ (::flock (fd, LOCK_EX | LOCK_NB), 0);
    // A file is identified by device and inode, the pair by which the kernel lists locks, so no
    // path is needed.
    const auto holder = kelhidcom::lockHolder (info.st_dev, info.st_ino);
    ASSERT_TRUE (holder.has_value());
    EXPECT_EQ (holder->pid, ::getpid());
    // The kernel cuts a process name to 15 characters, so the expected name is read from the same
    // kind of source instead of being spelled out; getline() drops the newline at its end.
    std::ifstream comm ("/proc/self/comm");
    std::string name;
    std::getline (comm, name);
    EXPECT_EQ (holder->name, name);

    // Another file's lock is not this one's.
    EXPECT_FALSE (kelhidcom::lockHolder (info.st_dev, info.st_ino + 1).has_value());
    ::close (fd);
    // Closing the only descriptor released the lock, so the holder must be looked up afresh and
    // not remembered from the earlier call.
    EXPECT_FALSE (kelhidcom::lockHolder (info.st_dev, info.st_ino).has_value());
}

//==============================================================================
TEST (UdevRule, OneLinePerVendorAndProductForTheLocalSeat)
{
    // Three lines but two devices: "FFFE:8" and "fffe:0008" are the same IDs and differ only in
    // the interface, which the rule does not mention. They must merge into one rule.
    kelhidcom::DeviceTable table;
    std::vector<kelhidcom::TableProblem> problems;
    table.addText ("FFFE:8 type=8 interface=2\n"
                   "fffe:0008 type=8 interface=3\n"
                   "abc:1 type=3\n",
                   "t.conf", problems);
    const auto rule = kelhidcom::udevRuleText (table, std::nullopt);

    EXPECT_NE (rule.find ("/etc/udev/rules.d/71-brevane.rules"), std::string::npos);
    EXPECT_NE (rule.find ("udevadm control --reload && sudo udevadm trigger"), std::string::npos);
    std::vector<std::string> rules;
    std::istringstream lines (rule);
    // Comments and blank lines are set aside, so what remains is exactly the rules that udev would
    // act on.
    for (std::string line; std::getline (lines, line);)
        if (!line.empty() && line[0] != '#')
            rules.push_back (line);
    // The IDs come out in lower case and padded to four digits, as udev's attributes show them:
    // "abc:1" becomes 0abc and 0001. udev compares them as text, so an unpadded ID would not
    // match.
    EXPECT_EQ (rules, (std::vector<std::string>{"SUBSYSTEM==\"hidraw\", ATTRS{idVendor}==\"fffe\", "
                                                "ATTRS{idProduct}==\"0008\", TAG+=\"uaccess\"",
                                                "SUBSYSTEM==\"hidraw\", ATTRS{idVendor}==\"0abc\", "
                                                "ATTRS{idProduct}==\"0001\", TAG+=\"uaccess\""}));

    const auto grouped = kelhidcom::udevRuleText (table, std::string ("plugdev"));
    // The newline is part of the expected text, so nothing may follow MODE on the rule's line.
    EXPECT_NE (grouped.find ("ATTRS{idProduct}==\"0008\", TAG+=\"uaccess\", GROUP=\"plugdev\", "
                             "MODE=\"0660\"\n"),
               std::string::npos)
        << grouped;
}

TEST (UdevRule, AnEmptyTableGivesNoRuleButSaysHowToAddOne)
{
    const auto rule = kelhidcom::udevRuleText ({}, std::nullopt);
    EXPECT_EQ (rule.find ("SUBSYSTEM"), std::string::npos);
    EXPECT_NE (rule.find ("brevane-cli add-device VVVV:PPPP"), std::string::npos);
    std::istringstream lines (rule);
    // A blank line would fail here too, since every line has to start with '#'.
    for (std::string line; std::getline (lines, line);)
        EXPECT_EQ (line.rfind ("#", 0), 0u) << line;
}

TEST (UdevRule, TakesOnlyGroupNamesThatCannotBreakTheRule)
{
    // Digits, dots, underscores and inner hyphens are allowed, and a single letter is enough.
    for (const char* good : {"plugdev", "users", "a", "tarvik-users", "dj_2.0"})
        EXPECT_TRUE (kelhidcom::isGroupName (good)) << good;
    // The name ends up between quotes in the rule, so a quote or a newline would end the value
    // early and let the rest be read as more of the rule. The last name has 33 characters, one
    // more than the usual limit of 32 for Linux group names.
    for (const char* bad : {"", "-x", "a\"b", "a b", "a,GROUP=\"root\"", "x\n", "wheel$",
                            "toolongtoolongtoolongtoolongtoolo"})
        EXPECT_FALSE (kelhidcom::isGroupName (bad)) << bad;
}

} // namespace
} // namespace brevane

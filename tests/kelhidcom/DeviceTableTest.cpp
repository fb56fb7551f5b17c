// The device table: each kind of line, the order in which files override each other, the
// environment override, and one problem per line that cannot be read.
#include "hidinfo/DeviceTable.h"

#include "helpers/Process.h"
#include "helpers/RerunInChild.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace brevane
{
namespace
{
using kelhidcom::DeviceTable;
using kelhidcom::FramingMode;
using kelhidcom::parseTableLine;
using kelhidcom::TableEntry;
using kelhidcom::TableProblem;
using kelhidcom::Usage;

// One line of a table and the fields expected from it. An optional without a value means that the
// line leaves that field out, which is different from a field given as 0.
struct GoodLine
{
    const char* name;
    const char* line;
    std::uint16_t vendor, product;
    std::int32_t type;
    std::optional<int> interface;
    std::optional<Usage> usage;
    FramingMode framing;
    std::optional<std::uint8_t> reportId;
    const char* deviceName;
};

void PrintTo (const GoodLine& row, std::ostream* out)
{
    *out << row.name;
}

class TableGoodLine : public testing::TestWithParam<GoodLine>
{
};

TEST_P (TableGoodLine, IsReadWithEveryField)
{
    const auto& row = GetParam();
    const auto parsed = parseTableLine (row.line);
    // The problem is checked before the entry, so a row that fails to parse shows the parser's
    // reason and stops before the dereference.
    ASSERT_EQ (parsed.problem, "");
    ASSERT_TRUE (parsed.entry.has_value());
    const auto& e = *parsed.entry;
    EXPECT_EQ (e.vendor, row.vendor);
    EXPECT_EQ (e.product, row.product);
    EXPECT_EQ (e.type, row.type);
    EXPECT_EQ (e.interfaceNumber, row.interface);
    EXPECT_EQ (e.usage, row.usage);
    EXPECT_EQ (e.framing, row.framing);
    EXPECT_EQ (e.reportId, row.reportId);
    EXPECT_EQ (e.name, row.deviceName);

    // What add-device writes reads back as the same entry.
    const auto again = parseTableLine (kelhidcom::tableLineFor (e));
    // The written form need not equal the row's text, as case, padding and comments may differ;
    // only the parsed fields have to agree. The problem is printed if the written line is not
    // accepted.
    ASSERT_TRUE (again.entry.has_value()) << again.problem;
    EXPECT_TRUE (again.entry->sameDevice (e));
    EXPECT_EQ (again.entry->type, e.type);
    EXPECT_EQ (again.entry->framing, e.framing);
    EXPECT_EQ (again.entry->reportId, e.reportId);
    EXPECT_EQ (again.entry->name, e.name);
}

// The framing expected wherever a row's line has no framing= field.
const auto automatic = FramingMode::automatic;

// A '#' starts a comment even right after a value, as in "type=8# note", but not inside quotes, as
// in "Tarvik #1". A trailing carriage return is ignored, so files with Windows line ends can be
// read. The largest values are the last ones accepted: 2147483647 is the top of a signed 32-bit
// type, and 255 that of one byte.
INSTANTIATE_TEST_SUITE_P (
    Rows, TableGoodLine,
    testing::Values (
        GoodLine{"Shortest", "fffe:0008 type=8", 0xFFFE, 8, 8, {}, {}, automatic, {}, ""},
        GoodLine{"OneDigitAnyCase", "A:bC type=0", 0xA, 0xBC, 0, {}, {}, automatic, {}, ""},
        GoodLine{"EveryField",
                 "FFFE:0008 type=8 interface=2 usage=ff00:1 framing=id-byte report-id=3 "
                 "name=\"Tarvik #1\"",
                 0xFFFE, 8, 8, 2, Usage{0xFF00, 1}, FramingMode::idByte, 3, "Tarvik #1"},
        GoodLine{"PayloadAndTabs",
                 "\t1234:5678\ttype=12  framing=payload\r",
                 0x1234,
                 0x5678,
                 12,
                 {},
                 {},
                 FramingMode::payload,
                 {},
                 ""},
        GoodLine{
            "CommentAfter", "1:2 type=8 # the one on the desk", 1, 2, 8, {}, {}, automatic, {}, ""},
        GoodLine{"CommentRightAfterAValue", "1:2 type=8# note", 1, 2, 8, {}, {}, automatic, {}, ""},
        GoodLine{"BareName", "1:2 name=desk type=8", 1, 2, 8, {}, {}, automatic, {}, "desk"},
        GoodLine{"LargestValues",
                 "ffff:ffff type=2147483647 interface=255 report-id=255",
                 0xFFFF,
                 0xFFFF,
                 2147483647,
                 255,
                 {},
                 automatic,
                 255,
                 ""}),
    [] (const auto& row) { return std::string (row.param.name); });

// A line that must be refused, with a part of the reason that is enough to tell it from the other
// reasons.
struct BadLine
{
    const char* name;
    const char* line;
    const char* problem; // part of the reason
};

void PrintTo (const BadLine& row, std::ostream* out)
{
    *out << row.name;
}

class TableBadLine : public testing::TestWithParam<BadLine>
{
};

TEST_P (TableBadLine, SaysWhyItCannotBeRead)
{
    const auto parsed = parseTableLine (GetParam().line);
    EXPECT_FALSE (parsed.entry.has_value());
    // Only a part of the message is compared, so its wording around that part may change; the full
    // message is shown on failure.
    EXPECT_NE (parsed.problem.find (GetParam().problem), std::string::npos) << parsed.problem;
}

// Several rows sit one step past a limit that the good lines reach: 2147483648 for type, 256 for
// interface and for report-id. A report-id of 0 is refused as well, because HID reserves it.
// "+ffe" has four characters but is not four hex digits, which a parser built on strtol() would
// let through.
INSTANTIATE_TEST_SUITE_P (
    Rows, TableBadLine,
    testing::Values (
        BadLine{"BadHex", "fffg:0008 type=8", "not a device ID"},
        BadLine{"FiveDigits", "fffe:00008 type=8", "not a device ID"},
        BadLine{"NoColon", "fffe0008 type=8", "not a device ID"},
        BadLine{"EmptyProduct", "fffe: type=8", "not a device ID"},
        BadLine{"SignedHex", "+ffe:0008 type=8", "not a device ID"},
        BadLine{"NoType", "fffe:0008 interface=2", "no type="},
        BadLine{"TypeNotANumber", "fffe:0008 type=eight", "bad type 'eight'"},
        BadLine{"NegativeType", "fffe:0008 type=-1", "bad type"},
        BadLine{"TypeTooLarge", "fffe:0008 type=2147483648", "bad type"},
        BadLine{"UnknownField", "fffe:0008 type=8 speed=12", "unknown field 'speed'"},
        BadLine{"NotKeyValue", "fffe:0008 type=8 fast", "not KEY=VALUE"},
        BadLine{"TwiceGiven", "fffe:0008 type=8 type=3", "'type' is given twice"},
        BadLine{"InterfaceTooLarge", "fffe:0008 type=8 interface=256", "bad interface"},
        BadLine{"BadUsage", "fffe:0008 type=8 usage=ff00", "bad usage"},
        BadLine{"BadFraming", "fffe:0008 type=8 framing=raw", "auto, id-byte or payload"},
        BadLine{"ReportIdZero", "fffe:0008 type=8 report-id=0", "bad report-id"},
        BadLine{"ReportIdTooLarge", "fffe:0008 type=8 report-id=256", "bad report-id"},
        BadLine{"QuoteLeftOpen", "fffe:0008 type=8 name=\"Tarvik", "not closed"},
        BadLine{"QuoteInsideName", "fffe:0008 type=8 name=a\"b\"", "bad name"}),
    [] (const auto& row) { return std::string (row.param.name); });

// A third outcome beside entry and problem: both stay empty, so a caller must not take a missing
// entry for an error.
TEST (TableLines, BlankAndCommentLinesAreNothing)
{
    for (const char* line : {"", "   \t", "# fffe:0008 type=8", "  # comment"})
    {
        const auto parsed = parseTableLine (line);
        EXPECT_FALSE (parsed.entry.has_value()) << line;
        EXPECT_EQ (parsed.problem, "") << line;
    }
}

//==============================================================================
TEST (Table, ReportsEachBadLineWithItsNumberAndKeepsTheRest)
{
    DeviceTable table;
    std::vector<TableProblem> problems;
    // The last line has no newline at its end and must still be read.
    table.addText ("# devices\n"
                   "fffe:0008 type=8\n"
                   "zzzz:0001 type=8\n"
                   "\n"
                   "fffe:0009 interface=1\n"
                   "fffe:000a type=3",
                   "/etc/kelhidcom/devices.d/a.conf", problems);

    ASSERT_EQ (table.entries().size(), 2u);
    EXPECT_EQ (table.entries()[0].origin, "/etc/kelhidcom/devices.d/a.conf:2");
    EXPECT_EQ (table.entries()[1].origin, "/etc/kelhidcom/devices.d/a.conf:6");
    ASSERT_EQ (problems.size(), 2u);
    EXPECT_EQ (problems[0].line, 3);
    EXPECT_EQ (problems[1].line, 5);
    // The text starts with path, line and a colon, the form that many editors can jump to.
    EXPECT_EQ (problems[0].text().rfind ("/etc/kelhidcom/devices.d/a.conf:3: ", 0), 0u)
        << problems[0].text();
}

TEST (Table, ALaterLineForTheSameDeviceOverridesAnEarlierOne)
{
    DeviceTable table;
    std::vector<TableProblem> problems;
    // These are two different devices to the table, as one names an interface and the other does
    // not; the second line does not override the first.
    table.addText ("fffe:0008 type=8 framing=payload\n"
                   "fffe:0008 type=8 interface=2\n",
                   "shipped.conf", problems);
    // This line matches the first of the two despite its other spelling and replaces it, so three
    // lines leave two entries.
    table.addText ("FFFE:8 type=9 framing=id-byte\n", "user.conf", problems);
    ASSERT_TRUE (problems.empty());

    ASSERT_EQ (table.entries().size(), 2u);
    // With no interface known, the entry for interface 2 cannot match, so this returns the general
    // one, which now comes from user.conf.
    const auto* plain = table.find (0xFFFE, 8, std::nullopt, std::nullopt);
    ASSERT_NE (plain, nullptr);
    EXPECT_EQ (plain->type, 9);
    EXPECT_EQ (plain->framing, FramingMode::idByte);
    EXPECT_EQ (plain->origin, "user.conf:1");
}

TEST (Table, TheMostSpecificMatchingLineWins)
{
    DeviceTable table;
    std::vector<TableProblem> problems;
    // The most general line stands in the middle, so neither taking the first match nor taking the
    // last would pass the checks below.
    table.addText ("fffe:0008 type=1 interface=2 usage=ff00:0001\n"
                   "fffe:0008 type=2\n"
                   "fffe:0008 type=3 interface=2\n",
                   "t.conf", problems);
    const Usage vendor{0xFF00, 1};
    EXPECT_EQ (table.find (0xFFFE, 8, 2, vendor)->type, 1);
    // Interface 2 fits the first and third lines, but the usage 1:6 rules out the first, so the
    // third wins over the general second.
    EXPECT_EQ (table.find (0xFFFE, 8, 2, Usage{1, 6})->type, 3);
    // Interface 0 rules out both lines that name interface 2, although the usage fits the first;
    // only the general line is left.
    EXPECT_EQ (table.find (0xFFFE, 8, 0, vendor)->type, 2);
    EXPECT_EQ (table.find (0xFFFE, 9, 2, vendor), nullptr);
    // names() asks about vendor and product alone, so it can answer before interface and usage are
    // known.
    EXPECT_TRUE (table.names (0xFFFE, 8));
    EXPECT_FALSE (table.names (0xFFFE, 9));
}

// Text from a table reaches the terminal with nothing in it that a terminal acts on: control
// bytes, NUL among them, shown as \xNN; UTF-8 characters as they are, unless they are controls.
TEST (TableText, IsPrintedWithItsControlBytesEscaped)
{
    // The explicit length of 9 keeps the bytes after the NUL, where a plain literal would end. The
    // "csi" literal is split because a hex escape takes every hex digit that follows, so the '2'
    // of "2J" would become part of it. The last row ends in the first two bytes of a three-byte
    // character, which are escaped one by one.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"plain text: 1234:abcd", "plain text: 1234:abcd"},
        {std::string ("nul\0after", 9), "nul\\x00after"},
        {"\x1b[31mred\x1b[0m", "\\x1b[31mred\\x1b[0m"},
        {"tab\tcr\rdel\x7f", "tab\\x09cr\\x0ddel\\x7f"},
        {"caf\xc3\xa9 \xe2\x82\xac", "caf\xc3\xa9 \xe2\x82\xac"}, // e acute and the euro sign
        {"csi\xc2\x9b"
         "2J",
         "csi\\xc2\\x9b2J"}, // U+009B, the C1 CSI
        {"lone\x9b and cut \xe2\x82", "lone\\x9b and cut \\xe2\\x82"},
    };
    for (const auto& [text, shown] : cases)
        EXPECT_EQ (kelhidcom::printableText (text), shown);

    // The path is escaped as well as the reason, since a file name can hold control bytes too.
    const TableProblem problem{"/t/\x1b]0;title\x07.conf", 3, std::string ("bad \0type", 9)};
    EXPECT_EQ (problem.text(), "/t/\\x1b]0;title\\x07.conf:3: bad \\x00type");
}

//==============================================================================
void writeFile (const std::string& path, const std::string& text)
{
    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file, so a reader called next finds all of the text.
    std::ofstream (path) << text;
}

/** Where the tables are looked for, each case in a child process whose environment names a
    folder of the parent's as HOME. */
class TableFiles : public testing::Test
{
protected:
    /** True in the parent, which is then done; in the child, home() is that folder. */
    bool inChildWith (test::Process::Environment variables)
    {
        // HOME is added here for every case, so no test can reach the real home folder of the
        // person who runs it.
        variables.insert (variables.begin(), {"HOME", parentsFolder.path()});
        return test::rerunInChildProcess (variables);
    }

    // Call it only after inChildWith() has returned false: in the parent, HOME is still the user's
    // own.
    static std::string home() { return std::getenv ("HOME"); }

    // The parent's folder outlives the child, as the parent is still inside the test while the
    // child runs. The child builds a fixture of its own, so there this member is not the folder
    // that HOME names; use home() instead.
    test::TemporaryFolder parentsFolder;
};

TEST_F (TableFiles, TheUsersFileIsUnderTheConfigurationFolderAndComesLast)
{
    // Both variables are set for the child, so values from the shell that runs the tests cannot
    // steer the search. The parent has to return at once, or it would run the checks in its own
    // environment.
    if (inChildWith ({{"KELHIDCOM_DEVICE_TABLE", ""},
                      {"XDG_CONFIG_HOME", parentsFolder.path() + "/config"}}))
        return;
    const auto user = home() + "/config/kelhidcom/devices.conf";
    EXPECT_EQ (kelhidcom::userTablePath(), user);

    // The user's file is read only when it is there, and after the others.
    auto files = kelhidcom::tableFiles();
    EXPECT_TRUE (std::find (files.begin(), files.end(), user) == files.end());
    std::filesystem::create_directories (home() + "/config/kelhidcom");
    writeFile (user, "fffe:0008 type=8\nbroken\n");
    files = kelhidcom::tableFiles();
    // Tables installed on the machine may come first in the list, so only its last place is
    // checked, not its length.
    ASSERT_FALSE (files.empty());
    EXPECT_EQ (files.back(), user);

    std::vector<TableProblem> problems;
    auto table = kelhidcom::loadDeviceTable (problems);
    ASSERT_NE (table.find (0xFFFE, 8, std::nullopt, std::nullopt), nullptr);
    EXPECT_EQ (table.find (0xFFFE, 8, std::nullopt, std::nullopt)->origin, user + ":1");
    ASSERT_FALSE (problems.empty());
    EXPECT_EQ (problems.back().text().rfind (user + ":2: ", 0), 0u) << problems.back().text();
}

TEST_F (TableFiles, WithoutAConfigurationFolderTheUsersFileIsUnderHome)
{
    if (inChildWith ({{"KELHIDCOM_DEVICE_TABLE", ""}, {"XDG_CONFIG_HOME", ""}}))
        return;
    // The fallback is the one the XDG base directory specification gives, .config under HOME.
    EXPECT_EQ (kelhidcom::userTablePath(), home() + "/.config/kelhidcom/devices.conf");
}

TEST_F (TableFiles, TheEnvironmentsFileAloneReplacesTheSearchAlsoForAddDevice)
{
    if (inChildWith ({{"KELHIDCOM_DEVICE_TABLE", parentsFolder.path() + "/only.conf"}}))
        return;
    const auto only = home() + "/only.conf";
    writeFile (only, "1234:5678 type=3\n");
    // The whole list is compared, so no installed table may be read beside the named file.
    EXPECT_EQ (kelhidcom::tableFiles(), std::vector<std::string>{only});
    // The path for writing is the same file, so a device added while the variable is set is found
    // by the next load.
    EXPECT_EQ (kelhidcom::userTablePath(), only);
    std::vector<TableProblem> problems;
    const auto table = kelhidcom::loadDeviceTable (problems);
    EXPECT_TRUE (problems.empty());
    ASSERT_EQ (table.entries().size(), 1u);
    EXPECT_EQ (table.entries()[0].vendor, 0x1234);
}

TEST_F (TableFiles, AFileTheEnvironmentNamesThatCannotBeReadIsOneProblemWithoutALine)
{
    // The file is never created, so the child is given a path that does not exist.
    if (inChildWith ({{"KELHIDCOM_DEVICE_TABLE", parentsFolder.path() + "/missing.conf"}}))
        return;
    std::vector<TableProblem> problems;
    const auto table = kelhidcom::loadDeviceTable (problems);
    // A table that cannot be read gives an empty table and a problem, with no fall back to the
    // usual files.
    EXPECT_TRUE (table.empty());
    ASSERT_EQ (problems.size(), 1u);
    // The path is followed directly by the reason, without a line number between them, because no
    // line was ever read.
    EXPECT_EQ (problems[0].text().rfind (home() + "/missing.conf: cannot be read", 0), 0u)
        << problems[0].text();
}

} // namespace
} // namespace brevane

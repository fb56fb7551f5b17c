// Framing from the report lengths that Windows gives (each with the report ID byte in front),
// and which table line a HID interface on Windows matches, from its path and its caps. Both
// are plain logic, tested here without the system.
#include "hidinfo/ReportLengths.h"

#include <gtest/gtest.h>

#include <array>
#include <numeric>
#include <string>

namespace brevane
{
namespace
{
using kelhidcom::decideFraming;
using kelhidcom::Framing;
using kelhidcom::FramingMode;
using kelhidcom::ReportLengths;
using kelhidcom::TableEntry;
using Kind = Framing::Kind;
using Bytes = std::vector<std::uint8_t>;

/** A report as ReadFile gives it: its length and its report ID byte; the rest counts up. */
struct Read
{
    // As ReadFile returns it, with the ID byte counted: 63 data bytes are a read of 64.
    std::size_t size;
    std::uint8_t id;
    std::size_t queued; // 0: dropped
};

// One device's lengths with the table line's wishes, and what should come of them. A row with a
// kind leaves refusal empty; a row without one needs neither firstWritten nor reads, as the test
// returns before using them.
struct LengthsRow
{
    const char* name;
    FramingMode mode;
    std::optional<std::uint8_t> reportId;
    ReportLengths lengths;
    std::optional<Kind> kind; // nothing: refused
    const char* refusal;      // part of the reason when refused
    std::uint8_t firstWritten;
    std::vector<Read> reads;
};

void PrintTo (const LengthsRow& row, std::ostream* out)
{
    *out << row.name;
}

class LengthsTable : public testing::TestWithParam<LengthsRow>
{
};

// Takes one decision through both directions: a report framed for writing, then each read unframed
// for the queue. The table entry gets only the framing mode and the report ID.
TEST_P (LengthsTable, WritesAtTheOutputLengthAndQueuesOneReport)
{
    const auto& row = GetParam();
    TableEntry entry;
    entry.framing = row.mode;
    entry.reportId = row.reportId;
    const auto decision = decideFraming (row.lengths, entry);

    if (!row.kind)
    {
        EXPECT_FALSE (decision.framing.has_value());
        EXPECT_NE (decision.whyNot.find (row.refusal), std::string::npos) << decision.whyNot;
        return;
    }
    ASSERT_TRUE (decision.framing.has_value()) << decision.whyNot;
    const auto& framing = *decision.framing;
    EXPECT_EQ (framing.framing.kind, *row.kind);
    // The whole output length of the device, not just the bytes in use: 80 for
    // NumberedPaddedToALongerReport, though the ID and its data take 64.
    EXPECT_EQ (framing.writeLength, row.lengths.output);
    EXPECT_EQ (framing.readLength, row.lengths.input);

    // What the program hands over: byte 0 is 0x00, the rest 1, 2, 3...
    std::array<std::uint8_t, 64> report{};
    std::iota (report.begin() + 1, report.end(), std::uint8_t{1});
    // Filled with 0xEE so that a byte frameOutput leaves alone shows up: the zeros checked below
    // must have been written by it.
    Bytes written (framing.writeLength, 0xEE);
    framing.frameOutput (report.data(), written.data());
    EXPECT_EQ (written[0], row.firstWritten);
    // The 63 bytes after the report number go out unchanged, and nothing but zeros after them.
    const auto* data = written.data() + (*row.kind == Kind::payload ? 2 : 1);
    // As payload the buffer is the ID byte and then the 64 report bytes, so report byte 1 lies at
    // 2. Otherwise the ID takes the place of report byte 0, and byte 1 stays at 1.
    EXPECT_TRUE (std::equal (report.begin() + 1, report.end(), data));
    // With 80 bytes the data starts at 1 and ends before 64, so 16 zeros must follow. At lengths
    // 64 and 65 the range after the data is empty and the check passes by itself.
    const auto end = static_cast<std::size_t> (data - written.data()) + 63;
    EXPECT_TRUE (std::all_of (written.begin() + static_cast<long> (end), written.end(),
                              [] (std::uint8_t b) { return b == 0; }));

    for (const auto& read : row.reads)
    {
        // Counts up from 0xC0, so that neighbouring bytes differ and a shift by one is seen; byte
        // 0 then gets the ID. A read of size 0 has no byte 0 to set.
        Bytes input (read.size);
        std::iota (input.begin(), input.end(), std::uint8_t{0xC0});
        if (!input.empty())
            input[0] = read.id;
        std::array<std::uint8_t, Framing::maxInputSize> queued{};
        const auto size = framing.unframeInput (input.data(), input.size(), queued.data());
        EXPECT_EQ (size, read.queued) << "read of " << read.size;
        if (size == 0)
            continue;
        // The answer code always lands at byte 1: the report ID's place is byte 0 for 63-byte
        // reports; a 64-byte report is its data alone.
        const auto code = *row.kind == Kind::payload ? input[2] : input[1];
        // For a payload read of 65, byte 0 is stripped and input[2], 0xC2, moves to queued[1]. For
        // the other kinds nothing shifts, and input[1], 0xC1, is expected at the same place.
        EXPECT_EQ (queued[1], code) << "read of " << read.size;
    }
}

// Takes both lengths with the ID byte counted, and the report IDs if there are any; an empty list
// stands for unnumbered reports. The third length is 0 in every row.
ReportLengths lengths (std::size_t input, std::size_t output, Bytes ids = {})
{
    return ReportLengths{input, output, 0, std::move (ids)};
}

const auto automatic = FramingMode::automatic;

// In automatic mode an output length of 64 gives idByte and 65 gives payload, since the ID byte
// leaves 63 or 64 data bytes. The reasons count without that byte: lengths (9, 9) is refused for 8
// bytes. A report ID in the table line wins over the framing mode, as
// NumberedPaddedToALongerReport asks for payload and gets numbered; a device with report IDs is
// refused without one. A numbered read of 80 is cut to 64 for the queue.
INSTANTIATE_TEST_SUITE_P (
    Rows, LengthsTable,
    testing::Values (
        LengthsRow{"Unnumbered63IsIdByte",
                   automatic,
                   {},
                   lengths (64, 64),
                   Kind::idByte,
                   "",
                   0x00,
                   {{64, 0, 64}, {65, 0, 0}, {64, 7, 0}, {0, 0, 0}}},
        LengthsRow{"Unnumbered64ArrivesAs65AndIsPayload",
                   automatic,
                   {},
                   lengths (65, 65),
                   Kind::payload,
                   "",
                   0x00,
                   {{65, 0, 64}, {66, 0, 0}, {65, 1, 0}}},
        LengthsRow{"NoInputReportStillWrites",
                   automatic,
                   {},
                   lengths (0, 65),
                   Kind::payload,
                   "",
                   0x00,
                   {}},
        LengthsRow{"ExplicitFramingThatFitsTheLengths",
                   FramingMode::idByte,
                   {},
                   lengths (64, 64),
                   Kind::idByte,
                   "",
                   0x00,
                   {{64, 0, 64}}},
        LengthsRow{"NumberedWithItsReportId",
                   automatic,
                   5,
                   lengths (64, 64, {5, 6}),
                   Kind::numbered,
                   "",
                   0x05,
                   {{64, 5, 64}, {64, 6, 0}}},
        LengthsRow{"NumberedPaddedToALongerReport",
                   FramingMode::payload,
                   5,
                   lengths (80, 80, {5, 6}),
                   Kind::numbered,
                   "",
                   0x05,
                   {{80, 5, 64}}},
        LengthsRow{"NoOutputReport", automatic, {}, lengths (14, 0), {}, "no output report", 0, {}},
        LengthsRow{"ShortOutputReport",
                   automatic,
                   {},
                   lengths (9, 9),
                   {},
                   "an output report of 8 bytes (63 or 64 expected)",
                   0,
                   {}},
        LengthsRow{"InputOfAnotherLength",
                   automatic,
                   {},
                   lengths (65, 64),
                   {},
                   "an input report of 64 bytes beside an output report of 63",
                   0,
                   {}},
        LengthsRow{"NumberedWithoutReportId",
                   automatic,
                   {},
                   lengths (64, 64, {1, 2}),
                   {},
                   "numbered reports (report IDs: 1, 2)",
                   0,
                   {}},
        LengthsRow{"ReportIdTheDeviceLacks",
                   automatic,
                   3,
                   lengths (64, 64, {1, 2}),
                   {},
                   "has no report 3",
                   0,
                   {}},
        LengthsRow{"ReportIdTooShort",
                   automatic,
                   1,
                   lengths (9, 9, {1}),
                   {},
                   "cannot carry 63 data bytes",
                   0,
                   {}},
        LengthsRow{"ExplicitFramingAgainstTheLengths",
                   FramingMode::payload,
                   {},
                   lengths (64, 64),
                   {},
                   "framing=payload needs output reports of 64 bytes",
                   0,
                   {}}),
    [] (const auto& row) { return std::string (row.param.name); });

//==============================================================================
struct MatchRow
{
    const char* name;
    const char* path;
    std::uint16_t vendor, product;
    kelhidcom::Usage usage;
    std::optional<int> interface;     // read from the path
    std::optional<std::int32_t> type; // of the line it matches; nothing: none
};

void PrintTo (const MatchRow& row, std::ostream* out)
{
    *out << row.name;
}

class WindowsMatching : public testing::TestWithParam<MatchRow>
{
};

TEST_P (WindowsMatching, FindsTheMostSpecificLineFromThePathAndCaps)
{
    const auto& row = GetParam();
    kelhidcom::DeviceTable table;
    std::vector<kelhidcom::TableProblem> problems;
    // The lines for fffe:0008 go from the general to the specific, so a search that stopped at the
    // first match would give 1 for every row of that device.
    table.addText ("fffe:0008 type=1\n"
                   "fffe:0008 type=2 interface=2\n"
                   "fffe:0008 type=3 interface=2 usage=ff00:0001\n"
                   "845e:0002 type=8 usage=0001:0006\n",
                   "t.conf", problems);
    // A line that was not understood would otherwise look like a wrong match further down.
    ASSERT_TRUE (problems.empty());

    const auto interface = kelhidcom::interfaceNumberFromPath (row.path);
    EXPECT_EQ (interface, row.interface);
    // Uses the number just read from the path rather than the expected one, so path and table are
    // tested as one chain.
    const auto* entry = table.find (row.vendor, row.product, interface, row.usage);
    EXPECT_EQ (entry != nullptr ? std::optional<std::int32_t> (entry->type) : std::nullopt,
               row.type);
}

// A condition that a line leaves out matches anything; one it names must agree.
// InterfaceInUpperCase has interface 2 but usage 000c:0001, so the line with the usage drops out
// and type 2 is left. mi_0a is hexadecimal for 10, which no line names, so type 1 is left. An
// mi_02 after the second # belongs to the instance and is not read. For 845e:0002 there is no line
// without a usage, so usage 0001:0002 finds nothing.
INSTANTIATE_TEST_SUITE_P (
    Rows, WindowsMatching,
    testing::Values (
        MatchRow{
            "OneInterface",
            R"(\\?\hid#vid_fffe&pid_0008#7&1a2b&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030})",
            0xFFFE,
            8,
            {0xFF00, 1},
            {},
            1},
        MatchRow{
            "InterfaceInUpperCase",
            R"(\\?\HID#VID_FFFE&PID_0008&MI_02#8&3c4d&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030})",
            0xFFFE,
            8,
            {0x0C, 1},
            2,
            2},
        MatchRow{
            "InterfaceAndUsage",
            R"(\\?\hid#vid_fffe&pid_0008&mi_02&col01#8&3c4d&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030})",
            0xFFFE,
            8,
            {0xFF00, 1},
            2,
            3},
        MatchRow{
            "AnotherInterface",
            R"(\\?\hid#vid_fffe&pid_0008&mi_0a#8&3c4d&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030})",
            0xFFFE,
            8,
            {0xFF00, 1},
            10,
            1},
        MatchRow{"MiOnlyInTheInstancePartIsNoInterface",
                 R"(\\?\hid#vid_fffe&pid_0008#8&mi_02&0#{4d1e55b2-f16f-11cf-88cb-001111000030})",
                 0xFFFE,
                 8,
                 {0xFF00, 1},
                 {},
                 1},
        MatchRow{"UsageNarrowsIt",
                 R"(\\?\hid#vid_845e&pid_0002#0&0000&0&0#{4d1e55b2-f16f-11cf-88cb-001111000030})",
                 0x845E,
                 2,
                 {1, 6},
                 {},
                 8},
        MatchRow{"OtherUsageIsNotInTheTable",
                 R"(\\?\hid#vid_845e&pid_0002#0&0000&0&0#{4d1e55b2-f16f-11cf-88cb-001111000030})",
                 0x845E,
                 2,
                 {1, 2},
                 {},
                 {}},
        MatchRow{"OtherProduct",
                 R"(\\?\hid#vid_845e&pid_0001#0&0000&0&0#{4d1e55b2-f16f-11cf-88cb-001111000030})",
                 0x845E,
                 1,
                 {1, 6},
                 {},
                 {}}),
    [] (const auto& row) { return std::string (row.param.name); });

} // namespace
} // namespace brevane

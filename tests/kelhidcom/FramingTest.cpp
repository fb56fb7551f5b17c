// Framing: for each table setting and report descriptor, what is written to hidraw for one
// 64-byte report and what is queued for the program from each report read.
#include "hidinfo/Framing.h"

#include "helpers/DescriptorBuilder.h"

#include <gtest/gtest.h>

#include <numeric>
#include <string>

namespace brevane
{
namespace
{
using kelhidcom::decideFraming;
using kelhidcom::Framing;
using kelhidcom::FramingMode;
using kelhidcom::parseReportDescriptor;
using kelhidcom::TableEntry;
using test::DescriptorBuilder;
using Bytes = DescriptorBuilder::Bytes;
using Kind = Framing::Kind;

/** A report read from hidraw: its length and first byte; the rest counts up. */
struct Read
{
    // The test makes an input of exactly this many bytes, counting up from first, so a read of 0
    // is an empty buffer.
    std::size_t size;
    std::uint8_t first;
    // Equal to size when the read already starts with its report number, and size + 1 when a 0x00
    // is put in front of it: a 63-byte read is then queued as 64 bytes.
    std::size_t queued; // 0: dropped
};

// One case of the table. The mode, the report id and the descriptor go into decideFraming, and the
// fields after them say what must come out. A row without a kind ends at the check of the reason,
// so its written, firstWritten and reads are not looked at.
struct FramingRow
{
    const char* name;
    FramingMode mode;
    // When set, it decides the framing even if mode names another one, as the row
    // ReportIdWinsOverFraming shows.
    std::optional<std::uint8_t> reportId;
    Bytes descriptor;
    std::optional<Kind> kind; // nothing: refused
    const char* refusal;      // part of the reason when refused
    std::size_t written;
    // The report number that leads each write: 0x00 for a device without numbered reports,
    // otherwise the report id.
    std::uint8_t firstWritten;
    std::vector<Read> reads;
};

// GoogleTest finds this through the namespace of FramingRow, so it has to stay beside the struct.
// Without it a failing row would be shown as raw bytes instead of by its name.
void PrintTo (const FramingRow& row, std::ostream* out)
{
    *out << row.name;
}

class FramingTable : public testing::TestWithParam<FramingRow>
{
};

// Takes one row through the whole path: parse the descriptor, decide the framing, then use that
// one framing for both directions, first for a write and then for each of the row's reads.
TEST_P (FramingTable, WritesAndQueuesTheRightBytes)
{
    const auto& row = GetParam();
    TableEntry entry;
    entry.framing = row.mode;
    entry.reportId = row.reportId;
    // The descriptor is parsed for rows with an explicit mode too, because some of them pair a
    // mode with a descriptor that automatic would refuse or frame in another way.
    const auto descriptor = parseReportDescriptor (row.descriptor.data(), row.descriptor.size());
    const auto decision = decideFraming (descriptor, entry);

    // A refusal must carry its reason in whyNot. Only a part of the text is compared, so the
    // wording around it can change without touching the table.
    if (!row.kind)
    {
        EXPECT_FALSE (decision.framing.has_value());
        EXPECT_NE (decision.whyNot.find (row.refusal), std::string::npos) << decision.whyNot;
        return;
    }
    // This has to stop the test, not just record a failure, since the optional is dereferenced on
    // the next line.
    ASSERT_TRUE (decision.framing.has_value()) << decision.whyNot;
    const auto framing = *decision.framing;
    EXPECT_EQ (framing.kind, *row.kind);

    // What the program hands over: byte 0 is 0x00, the rest 1, 2, 3...
    std::array<std::uint8_t, 64> report{};
    // Each byte then holds its own index, 1 to 63, so data that is shifted by even one place fails
    // the comparison below.
    std::iota (report.begin() + 1, report.end(), std::uint8_t{1});
    std::array<std::uint8_t, Framing::maxWriteSize> written{};
    const auto length = framing.frameOutput (report.data(), written.data());
    EXPECT_EQ (length, row.written);
    EXPECT_EQ (written[0], row.firstWritten);
    // The 63 bytes after the report number go out unchanged in every framing.
    const auto* data = written.data() + (length == 65 ? 2 : 1);
    // A 65-byte write has the report number in front of all 64 bytes, so byte 1 of the report
    // lands at written[2]. In a 64-byte write the number takes the place of byte 0, and byte 1
    // stays at written[1].
    EXPECT_TRUE (std::equal (report.begin() + 1, report.end(), data));

    for (const auto& read : row.reads)
    {
        Bytes input (read.size);
        // The count wraps within a byte: from 0xD8 it reaches 0xFF at index 39 and goes on with
        // 0x00.
        std::iota (input.begin(), input.end(), read.first);
        std::array<std::uint8_t, Framing::maxInputSize> queued{};
        const auto size = framing.unframeInput (input.data(), input.size(), queued.data());
        EXPECT_EQ (size, read.queued) << "read of " << read.size;
        // A dropped read has no code to look for, and for the read of 0 bytes input[0] would not
        // even exist.
        if (size == 0)
            continue;
        // The answer code, the first data byte, always lands at byte 1.
        const auto code = read.size == size ? input[1] : input[0];
        // For the 63-byte read that starts with 0xD8, 64 bytes are queued: 0x00 and then 0xD8. For
        // the numbered read that starts with 0x05 the size stays 64, and the code is the byte
        // after the 0x05.
        EXPECT_EQ (queued[1], code) << "read of " << read.size;
        if (size == read.size + 1)
        {
            EXPECT_EQ (queued[0], 0) << "read of " << read.size;
        }
    }
}

// The arguments are the input size and then the output size in bytes, and 0 leaves that report
// out.
const auto unnumbered63 = DescriptorBuilder::unnumbered (63, 63);
const auto unnumbered64 = DescriptorBuilder::unnumbered (64, 64);
// Report 5 is read as 64 bytes, its number and 63 of data. Report 6 is there so that a row can
// show a read of another report being dropped.
const auto numbered5 = DescriptorBuilder::numbered ({{5, 63, 63}, {6, 8, 8}});

// Automatic accepts an output of 63 bytes as idByte and one of 64 as payload. It refuses numbered
// reports without a report id, other sizes, a missing output, and an input that does not match: 64
// in with 63 out. In the reads, anything that would come to more than 64 bytes is dropped, so 64
// is too long for idByte but fits payload, while shorter reads keep their own length.
INSTANTIATE_TEST_SUITE_P (
    Rows, FramingTable,
    testing::Values (FramingRow{"AutoUnnumbered63IsIdByte",
                                FramingMode::automatic,
                                std::nullopt,
                                unnumbered63,
                                Kind::idByte,
                                "",
                                64,
                                0x00,
                                {{63, 0xD8, 64}, {62, 0xD8, 63}, {64, 0x00, 0}, {0, 0, 0}}},
                     FramingRow{"AutoUnnumbered64IsPayload",
                                FramingMode::automatic,
                                std::nullopt,
                                unnumbered64,
                                Kind::payload,
                                "",
                                65,
                                0x00,
                                {{64, 0x00, 64}, {63, 0x00, 63}, {65, 0x00, 0}, {4096, 0x00, 0}}},
                     FramingRow{"AutoOutputOnly63",
                                FramingMode::automatic,
                                std::nullopt,
                                DescriptorBuilder::unnumbered (0, 63),
                                Kind::idByte,
                                "",
                                64,
                                0x00,
                                {}},
                     FramingRow{"ReportIdNumbered",
                                FramingMode::automatic,
                                5,
                                numbered5,
                                Kind::numbered,
                                "",
                                64,
                                0x05,
                                {{64, 0x05, 64}, {64, 0x06, 0}, {65, 0x05, 0}, {9, 0x05, 9}}},
                     FramingRow{"ReportIdWinsOverFraming",
                                FramingMode::payload,
                                5,
                                numbered5,
                                Kind::numbered,
                                "",
                                64,
                                0x05,
                                {{64, 0x05, 64}}},
                     FramingRow{"ExplicitIdByteIsTrusted",
                                FramingMode::idByte,
                                std::nullopt,
                                numbered5,
                                Kind::idByte,
                                "",
                                64,
                                0x00,
                                {{63, 0xD8, 64}}},
                     FramingRow{"ExplicitPayloadIsTrusted",
                                FramingMode::payload,
                                std::nullopt,
                                unnumbered63,
                                Kind::payload,
                                "",
                                65,
                                0x00,
                                {{64, 0x00, 64}}},
                     FramingRow{"AutoNumberedWithoutReportId",
                                FramingMode::automatic,
                                std::nullopt,
                                numbered5,
                                std::nullopt,
                                "report-id=N",
                                0,
                                0,
                                {}},
                     FramingRow{"AutoOutputOf32",
                                FramingMode::automatic,
                                std::nullopt,
                                DescriptorBuilder::unnumbered (32, 32),
                                std::nullopt,
                                "32 bytes",
                                0,
                                0,
                                {}},
                     FramingRow{"AutoNoOutput",
                                FramingMode::automatic,
                                std::nullopt,
                                DescriptorBuilder::unnumbered (64, 0),
                                std::nullopt,
                                "no output report",
                                0,
                                0,
                                {}},
                     FramingRow{"AutoMixedSizes",
                                FramingMode::automatic,
                                std::nullopt,
                                DescriptorBuilder::unnumbered (64, 63),
                                std::nullopt,
                                "input report of 64",
                                0,
                                0,
                                {}},
                     FramingRow{"AutoCutShort",
                                FramingMode::automatic,
                                std::nullopt,
                                Bytes (unnumbered63.begin(), unnumbered63.end() - 2),
                                std::nullopt,
                                "cut short",
                                0,
                                0,
                                {}},
                     FramingRow{"AutoEmptyDescriptor",
                                FramingMode::automatic,
                                std::nullopt,
                                Bytes{},
                                std::nullopt,
                                "no output report",
                                0,
                                0,
                                {}}),
    [] (const auto& row) { return std::string (row.param.name); });

TEST (Framing, NamesEachKindAsTheTableSpellsIt)
{
    EXPECT_EQ (Framing{Kind::idByte}.text(), "id-byte");
    EXPECT_EQ (Framing{Kind::payload}.text(), "payload");
    // The outer parentheses are needed because the comma inside the braces would otherwise split
    // the macro's arguments.
    EXPECT_EQ ((Framing{Kind::numbered, 12}.text()), "report-id=12");
}

} // namespace
} // namespace brevane

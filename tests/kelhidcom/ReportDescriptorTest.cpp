// The report descriptor parser: report sizes by ID and direction, the top-level usage, and
// every way a descriptor can be cut short or malformed.
#include "hidinfo/ReportDescriptor.h"

#include "helpers/DescriptorBuilder.h"

#include <gtest/gtest.h>

#include <string>

namespace brevane
{
namespace
{
using kelhidcom::parseReportDescriptor;
using kelhidcom::ReportDescriptor;
using kelhidcom::Usage;
using test::DescriptorBuilder;
using Bytes = DescriptorBuilder::Bytes;

ReportDescriptor parse (const Bytes& bytes)
{
    return parseReportDescriptor (bytes.data(), bytes.size());
}

// The expected sizes of one report in whole bytes of data, without the report ID byte: a numbered
// report with 63 data bytes each way is {5, 63, 63, 0} here, although its largest input is 64.
struct Sizes
{
    std::uint8_t id;
    std::uint64_t inBytes, outBytes, featureBytes;
};

// The rows below fill this by position, so a field added or moved here has to follow in every row;
// the two bools swapped would still compile.
struct DescriptorRow
{
    const char* name;
    Bytes bytes;
    // True as soon as the descriptor has a report ID item, even one with the invalid ID 0.
    bool numbered;
    // A broken rule inside a complete descriptor. The sizes are still expected beside it, so the
    // parser must go on reading after it.
    bool malformed;
    std::vector<Sizes> reports;
    std::optional<Usage> usage;
    // Counts the report ID byte when reports are numbered: 63 data bytes give 64 here, but 63
    // without IDs. It is 0 when no report has input, or when there is no report at all.
    std::size_t largestInput;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// DescriptorRow. Without it a failing row would be printed as raw bytes instead of its name.
void PrintTo (const DescriptorRow& row, std::ostream* out)
{
    *out << row.name;
}

// Only gives TEST_P its parameter. The plain TESTs further down share the suite name but do not
// derive from this class, and the rows run as Rows/Descriptor, so the two do not collide.
class Descriptor : public testing::TestWithParam<DescriptorRow>
{
};

TEST_P (Descriptor, GivesTheSizeOfEachReportAndTheTopUsage)
{
    const auto& row = GetParam();
    const auto parsed = parse (row.bytes);
    // No row is cut short, not even the malformed ones, so malformed input must not be reported as
    // truncated.
    EXPECT_FALSE (parsed.truncated);
    EXPECT_EQ (parsed.numbered, row.numbered);
    EXPECT_EQ (parsed.malformed, row.malformed);
    EXPECT_EQ (parsed.topUsage, row.usage);
    EXPECT_EQ (parsed.largestInputBytes(), row.largestInput);
    // Together with the lookups below this rules out extra reports, as the IDs within a row
    // differ. A parser that made a second entry for the repeated ID 2 would fail here with 3
    // against 2.
    ASSERT_EQ (parsed.reports.size(), row.reports.size());
    for (const auto& expected : row.reports)
    {
        const auto* report = parsed.report (expected.id);
        ASSERT_NE (report, nullptr) << "report " << int{expected.id};
        // The parser counts bits, and bytes() rounds up: 9 bits are 2 bytes. The ID byte is not
        // part of these bits.
        EXPECT_EQ (kelhidcom::ReportSizes::bytes (report->inputBits), expected.inBytes)
            << "report " << int{expected.id};
        EXPECT_EQ (kelhidcom::ReportSizes::bytes (report->outputBits), expected.outBytes)
            << "report " << int{expected.id};
        EXPECT_EQ (kelhidcom::ReportSizes::bytes (report->featureBits), expected.featureBytes)
            << "report " << int{expected.id};
    }
}

const Usage vendorUsage{0xFF00, 0x0001};

// The sums behind the less obvious rows: IdRepeatedAddsUp gives ID 2 20 + 43 = 63 bytes, with ID 3
// in between. BitsRoundUpToBytes has 5 + 3 + 1 = 9 input bits, so 2 bytes.
// PushAndPopRestoreTheSizes reads 3 inputs of 1 bit, then pop brings back 63 of 8 bits for the
// output. ReportIdAbove255 keeps the low byte of 0x101, which is 1, and is malformed. A pop
// without a push is malformed too, while a stray end of collection is let pass and the next
// collection still gives the top usage.
INSTANTIATE_TEST_SUITE_P (
    Rows, Descriptor,
    testing::Values (DescriptorRow{"Unnumbered63",
                                   DescriptorBuilder::unnumbered (63, 63),
                                   false,
                                   false,
                                   {{0, 63, 63, 0}},
                                   vendorUsage,
                                   63},
                     DescriptorRow{"Unnumbered64",
                                   DescriptorBuilder::unnumbered (64, 64),
                                   false,
                                   false,
                                   {{0, 64, 64, 0}},
                                   vendorUsage,
                                   64},
                     DescriptorRow{"OutputOnly",
                                   DescriptorBuilder::unnumbered (0, 64),
                                   false,
                                   false,
                                   {{0, 0, 64, 0}},
                                   vendorUsage,
                                   0},
                     DescriptorRow{"Numbered",
                                   DescriptorBuilder::numbered ({{5, 63, 63}}),
                                   true,
                                   false,
                                   {{5, 63, 63, 0}},
                                   vendorUsage,
                                   64},
                     DescriptorRow{
                         "SeveralIds",
                         DescriptorBuilder::numbered ({{1, 8, 8}, {2, 63, 63}, {3, 0, 32}}),
                         true,
                         false,
                         {{1, 8, 8, 0}, {2, 63, 63, 0}, {3, 0, 32, 0}},
                         vendorUsage,
                         64},
                     DescriptorRow{"IdRepeatedAddsUp",
                                   DescriptorBuilder()
                                       .usagePage (0xFF00)
                                       .usage (1)
                                       .application()
                                       .reportId (2)
                                       .reports (20, 20)
                                       .reportId (3)
                                       .reports (1, 1)
                                       .reportId (2)
                                       .reports (43, 43)
                                       .endCollection()
                                       .build(),
                                   true,
                                   false,
                                   {{2, 63, 63, 0}, {3, 1, 1, 0}},
                                   vendorUsage,
                                   64},
                     DescriptorRow{"BitsRoundUpToBytes",
                                   DescriptorBuilder()
                                       .usagePage (1)
                                       .usage (6)
                                       .application()
                                       .reportSize (1)
                                       .reportCount (5)
                                       .input()
                                       .reportSize (3)
                                       .reportCount (1)
                                       .input()
                                       .reportSize (1)
                                       .reportCount (1)
                                       .input()
                                       .endCollection()
                                       .build(),
                                   false,
                                   false,
                                   {{0, 2, 0, 0}},
                                   Usage{1, 6},
                                   2},
                     DescriptorRow{"FeatureReports",
                                   DescriptorBuilder()
                                       .usagePage (0xFF00)
                                       .usage (1)
                                       .application()
                                       .reportSize (8)
                                       .reportCount (63)
                                       .feature()
                                       .reports (63, 63)
                                       .endCollection()
                                       .build(),
                                   false,
                                   false,
                                   {{0, 63, 63, 63}},
                                   vendorUsage,
                                   63},
                     DescriptorRow{"LongItemsSkipped",
                                   DescriptorBuilder()
                                       .usagePage (0xFF00)
                                       .longItem (0)
                                       .usage (1)
                                       .longItem (200)
                                       .application()
                                       .reports (63, 63)
                                       .longItem (7)
                                       .endCollection()
                                       .build(),
                                   false,
                                   false,
                                   {{0, 63, 63, 0}},
                                   vendorUsage,
                                   63},
                     DescriptorRow{"FourByteUsageCarriesItsPage",
                                   DescriptorBuilder()
                                       .usagePage (1)
                                       .extendedUsage (0xFF42, 7)
                                       .application()
                                       .reports (64, 64)
                                       .endCollection()
                                       .build(),
                                   false,
                                   false,
                                   {{0, 64, 64, 0}},
                                   Usage{0xFF42, 7},
                                   64},
                     DescriptorRow{"TopUsageIsTheFirstCollections",
                                   DescriptorBuilder()
                                       .usagePage (0xFF00)
                                       .usage (1)
                                       .application()
                                       .usage (9)
                                       .application()
                                       .reports (63, 63)
                                       .endCollection()
                                       .endCollection()
                                       .usagePage (1)
                                       .usage (2)
                                       .application()
                                       .endCollection()
                                       .build(),
                                   false,
                                   false,
                                   {{0, 63, 63, 0}},
                                   vendorUsage,
                                   63},
                     DescriptorRow{"PushAndPopRestoreTheSizes",
                                   DescriptorBuilder()
                                       .usagePage (0xFF00)
                                       .usage (1)
                                       .application()
                                       .reportSize (8)
                                       .reportCount (63)
                                       .push()
                                       .reportSize (1)
                                       .reportCount (3)
                                       .input()
                                       .pop()
                                       .output()
                                       .endCollection()
                                       .build(),
                                   false,
                                   false,
                                   {{0, 1, 63, 0}},
                                   vendorUsage,
                                   1},
                     DescriptorRow{"NoCollection",
                                   DescriptorBuilder().reports (63, 63).build(),
                                   false,
                                   false,
                                   {{0, 63, 63, 0}},
                                   std::nullopt,
                                   63},
                     DescriptorRow{"Empty", {}, false, false, {}, std::nullopt, 0},
                     DescriptorRow{"ReportIdZero",
                                   DescriptorBuilder::numbered ({{0, 63, 63}}),
                                   true,
                                   true,
                                   {{0, 63, 63, 0}},
                                   vendorUsage,
                                   64},
                     DescriptorRow{"ReportIdAbove255",
                                   DescriptorBuilder()
                                       .usagePage (0xFF00)
                                       .usage (1)
                                       .application()
                                       .reportId (0x101)
                                       .reports (63, 63)
                                       .endCollection()
                                       .build(),
                                   true,
                                   true,
                                   {{1, 63, 63, 0}},
                                   vendorUsage,
                                   64},
                     DescriptorRow{"PopWithoutPush",
                                   DescriptorBuilder()
                                       .usagePage (0xFF00)
                                       .usage (1)
                                       .application()
                                       .pop()
                                       .reports (63, 63)
                                       .endCollection()
                                       .build(),
                                   false,
                                   true,
                                   {{0, 63, 63, 0}},
                                   vendorUsage,
                                   63},
                     DescriptorRow{"EndCollectionWithoutCollection",
                                   DescriptorBuilder()
                                       .endCollection()
                                       .endCollection()
                                       .usagePage (0xFF00)
                                       .usage (1)
                                       .application()
                                       .reports (64, 64)
                                       .endCollection()
                                       .build(),
                                   false,
                                   false,
                                   {{0, 64, 64, 0}},
                                   vendorUsage,
                                   64}),
    [] (const auto& row) { return std::string (row.param.name); });

// A size of 0xFFFFFFFF times a count of 0xFFFFFFFF wraps to 1 in 32 bits and would pass for a tiny
// report. In 64 bits one product just fits, as 2^64 - 2^33 + 1, but adding the second overflows.
// So both the product and the running sum need a cap.
TEST (Descriptor, AHugeReportSaturatesInsteadOfOverflowing)
{
    auto bytes = DescriptorBuilder()
                     .usagePage (0xFF00)
                     .usage (1)
                     .application()
                     .reportSize (0xFFFFFFFF)
                     .reportCount (0xFFFFFFFF)
                     .output()
                     .output()
                     .output()
                     .endCollection()
                     .build();
    const auto parsed = parse (bytes);
    const auto* report = parsed.report (0);
    ASSERT_NE (report, nullptr);
    EXPECT_GT (report->outputBits, std::uint64_t{64 * 8});
    // The bound is for the sum of all three items. Capping each item at 2^32 and then adding them
    // would give 3 * 2^32 and fail.
    EXPECT_LE (report->outputBits, std::uint64_t{1} << 32);
}

// Each push asks the parser to save its current sizes, so a long run of them would grow its stack
// with the input. The parser must refuse at some depth and say malformed; the test fixes neither
// that depth, only that 10,000 is beyond it, nor the reports that follow.
TEST (Descriptor, DeepPushesAreRefusedNotStacked)
{
    DescriptorBuilder d;
    d.usagePage (0xFF00).usage (1).application();
    for (int i = 0; i < 10'000; ++i)
        d.push();
    const auto parsed = parse (d.reports (63, 63).endCollection().build());
    EXPECT_TRUE (parsed.malformed);
}

// Every prefix of a descriptor with short items of each size and long items: none is read
// past its end, and a cut inside an item says so.
TEST (Descriptor, CutShortAtEveryLengthIsReadSafely)
{
    // The usage 0x10203 does not fit in 16 bits and so needs the four-byte form, the count 300
    // needs two bytes, and the end of the collection has no data. Report 7 ends up with 300 * 8 =
    // 2400 input bits and 63 * 8 = 504 output bits, since the size stays in force when the count
    // changes.
    const auto full = DescriptorBuilder()
                          .usagePage (0xFF00)
                          .usage (0x10203)
                          .longItem (5)
                          .application()
                          .reportId (7)
                          .reportSize (8)
                          .reportCount (300)
                          .input()
                          .reportCount (63)
                          .output()
                          .longItem (1)
                          .endCollection()
                          .build();
    // The yardstick for the prefixes: what they give is compared with this result, so it must
    // itself be complete.
    const auto whole = parse (full);
    ASSERT_FALSE (whole.truncated);

    // The offsets at which an item ends.
    std::vector<std::size_t> boundaries{0};
    // Walks the items without the parser, so that the expected cuts do not come from the code
    // under test.
    for (std::size_t i = 0; i < full.size();)
    {
        // 0xFE starts a long item: prefix, data size and tag, then the data, so longItem (5) takes
        // 3 + 5 = 8 bytes. Otherwise the low two bits of the prefix give the data size, with 3
        // standing for 4 bytes: 0x85 has 1 data byte, so the step is 2. The long form has to be
        // tested first, because 0xFE & 3 is 2 and would pass for a short item of 3 bytes.
        i += full[i] == 0xFE ? 3 + full[i + 1] : 1 + ((full[i] & 3) == 3 ? 4 : (full[i] & 3));
        boundaries.push_back (i);
    }
    ASSERT_EQ (boundaries.back(), full.size());

    for (std::size_t length = 0; length <= full.size(); ++length)
    {
        // A copy of exactly this length, so that the sanitizer catches any read past it.
        const Bytes cut (full.begin(), full.begin() + static_cast<std::ptrdiff_t> (length));
        // An empty cut goes in as a null pointer with size 0, which the parser has to accept
        // without reading.
        const auto parsed = parseReportDescriptor (cut.empty() ? nullptr : cut.data(), cut.size());
        const bool atBoundary =
            std::find (boundaries.begin(), boundaries.end(), length) != boundaries.end();
        // Truncated exactly when the cut falls inside an item. After the first byte of longItem
        // (5) the flag must be set; right after its eighth byte it must not, although the
        // collection is yet to come.
        EXPECT_EQ (parsed.truncated, !atBoundary && length > 0) << "length " << length;
        // What was read before the cut may only be part of the whole. Cut right after input(),
        // report 7 has its 2400 input bits and none of the 504 output bits.
        for (const auto& report : parsed.reports)
        {
            const auto* complete = whole.report (report.id);
            // A prefix must not bring up an ID that the whole descriptor lacks. That includes ID
            // 0, as the report ID item comes before the first input.
            ASSERT_NE (complete, nullptr);
            EXPECT_LE (report.inputBits, complete->inputBits) << "length " << length;
            EXPECT_LE (report.outputBits, complete->outputBits) << "length " << length;
        }
    }
}

} // namespace
} // namespace brevane

/*
 * Checks the byte layout of the reports sent to the device and the reading of its answer code.
 * Pictures are cut into reports, compared field by field and joined again, with lengths chosen
 * where a report is just full or just overflows. Further tests cover a length larger than the
 * buffer, the limit of the sixteen-bit report count, and answers of the wrong size.
 */
#include "protocol/Reports.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace brevane
{
namespace
{
// The pattern repeats only after 251 bytes, longer than the data of one report, so a chunk cut
// from a neighbouring place does not match.
std::vector<std::uint8_t> picture (std::size_t size)
{
    std::vector<std::uint8_t> bytes (size);
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<std::uint8_t> (1 + (i * 7) % 251); // never 0, so padding shows
    return bytes;
}

// Low byte first: 0xB7 followed by 0x04 gives 0x04B7, which is 1207.
unsigned read16 (const HidReport& r, std::size_t at)
{
    return r[at] | (r[at + 1] << 8u);
}

// Low byte first: 0x70, 0x11, 0x01 gives 0x011170, which is 70'000.
unsigned read24 (const HidReport& r, std::size_t at)
{
    return r[at] | (r[at + 1] << 8u) | (r[at + 2] << 16u);
}

//==============================================================================
TEST (StartReport, CarriesOperationAndTheLowTwentyFourBitsOfTheLength)
{
    struct Case
    {
        std::uint8_t operation;
        std::int32_t length;
        std::uint8_t b2, b3, b4, b5;
    };
    // 0x01234567 needs more than 24 bits: its top byte 0x01 is dropped and 0x67, 0x45, 0x23
    // remain.
    const Case cases[] = {
        {1, 70'000, 0x01, 0x70, 0x11, 0x01},  {0, 0, 0x00, 0x00, 0x00, 0x00},
        {1, 173'056, 0x01, 0x00, 0xA4, 0x02}, {1, 0x01234567, 0x01, 0x67, 0x45, 0x23},
        {1, 55, 0x01, 0x37, 0x00, 0x00},
    };
    for (const auto& c : cases)
    {
        // Starts as all zeros and is compared whole, so a stray value in a byte not named here
        // fails too.
        HidReport expected{};
        expected[1] = 0xD0;
        expected[2] = c.b2;
        expected[3] = c.b3;
        expected[4] = c.b4;
        expected[5] = c.b5;
        EXPECT_EQ (makeStartReport (c.operation, c.length), expected) << c.length;
    }
}

TEST (ExecuteDeleteReport, IsTheCodeAndZeros)
{
    HidReport expected{};
    expected[1] = 0xD7;
    EXPECT_EQ (makeExecuteDeleteReport(), expected);
}

//==============================================================================
struct StreamCase
{
    std::int32_t length;
    unsigned chunkCount;
    unsigned bytesInLast; // picture bytes in the last report
};

void PrintTo (const StreamCase& c, std::ostream* out)
{
    *out << c.length << " bytes";
}

class DataReports : public testing::TestWithParam<StreamCase>
{
};

// Every report of the stream against the layout: header fields, each picture byte in its
// place, zeros after the end; put back together the reports give the picture again.
TEST_P (DataReports, CutThePictureByTheLayout)
{
    const auto c = GetParam();
    const auto bytes = picture (static_cast<std::size_t> (c.length));
    ASSERT_EQ (dataReportCount (c.length), c.chunkCount);

    std::vector<std::uint8_t> joined;
    for (unsigned sequence = 1; sequence <= c.chunkCount; ++sequence)
    {
        const auto r = makeDataReport (bytes.data(), bytes.size(), c.length,
                                       static_cast<std::uint16_t> (sequence),
                                       static_cast<std::uint16_t> (c.chunkCount));
        SCOPED_TRACE (sequence);
        EXPECT_EQ (r[0], 0x00);
        EXPECT_EQ (r[1], 0xD1);
        EXPECT_EQ (read16 (r, 2), sequence);
        EXPECT_EQ (read16 (r, 4), c.chunkCount);

        // Each report begins with a zero byte, the code, the sequence and the count, 6 bytes in
        // all. The first adds three bytes of length, which leaves it 55 for data against 58 in the
        // others.
        const std::size_t dataStart = sequence == 1 ? 9 : 6;
        if (sequence == 1)
        {
            EXPECT_EQ (read24 (r, 6), static_cast<unsigned> (c.length));
        }

        // Every report but the last must be full.
        const std::size_t carried = sequence < c.chunkCount ? 64 - dataStart : c.bytesInLast;
        joined.insert (joined.end(), r.begin() + static_cast<std::ptrdiff_t> (dataStart),
                       r.begin() + static_cast<std::ptrdiff_t> (dataStart + carried));
        for (auto i = dataStart + carried; i < 64; ++i)
            ASSERT_EQ (r[i], 0x00) << "padding at " << i;
    }
    EXPECT_EQ (joined, bytes);
}

// 113 is 55 + 58 and fills two reports exactly, so 114 needs a third for one byte. For 100'000,
// the first report and 1723 full ones carry 99'989 bytes, leaving 11 for report 1725.
INSTANTIATE_TEST_SUITE_P (Lengths, DataReports,
                          testing::Values (StreamCase{0, 1, 0}, StreamCase{55, 1, 55},
                                           StreamCase{56, 2, 1}, StreamCase{113, 2, 58},
                                           StreamCase{114, 3, 1}, StreamCase{100'000, 1725, 11},
                                           StreamCase{173'056, 2984, 45}),
                          [] (const auto& test) { return std::to_string (test.param.length); });

TEST (DataReport, WritesSequenceAndLengthLittleEndian)
{
    const auto bytes = picture (70'000);
    const auto first = makeDataReport (bytes.data(), bytes.size(), 70'000, 1, 1207);
    EXPECT_EQ (first[6], 0x70);
    EXPECT_EQ (first[7], 0x11);
    EXPECT_EQ (first[8], 0x01);

    // 258 is 0x0102, so its two bytes differ and a swapped order would show.
    const auto later = makeDataReport (bytes.data(), bytes.size(), 70'000, 258, 1207);
    EXPECT_EQ (later[2], 0x02);
    EXPECT_EQ (later[3], 0x01);
    EXPECT_EQ (later[4], 1207 & 0xFF);
    EXPECT_EQ (later[5], 1207 >> 8);
    // Report 258 follows one report of 55 bytes and 256 of 58, so its data begins at picture byte
    // 14'903.
    EXPECT_EQ (later[6], bytes[55 + 58 * 256]); // no length in later reports: data from byte 6
}

TEST (DataReport, NeverReadsPastTheBufferWhateverTheLengthClaims)
{
    const std::vector<std::uint8_t> small (10, 0xAB); // exactly 10 bytes: a read past shows
    // The claimed 200 bytes make four reports, but only ten bytes exist: they land at 9 to 18 and
    // the rest of the report stays zero.
    const auto first = makeDataReport (small.data(), small.size(), 200, 1, dataReportCount (200));
    for (std::size_t i = 9; i < 19; ++i)
        EXPECT_EQ (first[i], 0xAB);
    for (std::size_t i = 19; i < 64; ++i)
        EXPECT_EQ (first[i], 0x00);

    // The third report would start at picture byte 113, wholly past the buffer, so it carries no
    // data at all.
    const auto third = makeDataReport (small.data(), small.size(), 200, 3, dataReportCount (200));
    for (std::size_t i = 6; i < 64; ++i)
        EXPECT_EQ (third[i], 0x00);
}

// A negative length still gives one report. 55 + 58 * 65534 bytes fill 65535 reports exactly, and
// anything longer stays at that number instead of wrapping round.
TEST (DataReportCount, CountsChunksAndStaysInSixteenBits)
{
    EXPECT_EQ (dataReportCount (-1), 1);
    EXPECT_EQ (dataReportCount (1), 1);
    EXPECT_EQ (dataReportCount (55 + 58 * 65534), 65535);
    EXPECT_EQ (dataReportCount (INT32_MAX), 65535);
}

//==============================================================================
TEST (AnswerCode, IsByteOneOfSixtyFourOrSixtyThreeBytesOnly)
{
    // Byte 1 holds the code for both accepted sizes; the count decides only whether the buffer is
    // an answer at all.
    HidReport buffer{};
    buffer[1] = 0xDC;
    EXPECT_EQ (answerCode (buffer.data(), 64), std::optional<std::uint8_t> (0xDC));
    EXPECT_EQ (answerCode (buffer.data(), 63), std::optional<std::uint8_t> (0xDC));
    for (const std::int32_t count : {62, 65, 0, 1, -1})
        EXPECT_EQ (answerCode (buffer.data(), count), std::nullopt) << count;
    EXPECT_EQ (answerCode (nullptr, 64), std::nullopt);
}

} // namespace
} // namespace brevane

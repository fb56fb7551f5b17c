/*
 * Lays out the reports sent to the device and picks the code out of its answers. An outgoing
 * report starts zeroed with its code in byte 1, and numbers of several bytes go low byte first.
 * The first data report also carries the total length and so has less room; later ones find their
 * slice from the sequence number alone. No state is kept between calls.
 */
#include "protocol/Reports.h"

#include <algorithm>
#include <cstring>

namespace brevane
{
namespace
{
void put16 (HidReport& report, std::size_t offset, std::uint32_t value) noexcept
{
    report[offset] = static_cast<std::uint8_t> (value & 0xFFu);
    report[offset + 1] = static_cast<std::uint8_t> ((value >> 8) & 0xFFu);
}

// Bits 24 to 31 are dropped. A full payload of 173,056 bytes is 0x02A400 and goes out as 00 A4 02.
void put24 (HidReport& report, std::size_t offset, std::int32_t value) noexcept
{
    const auto bits = static_cast<std::uint32_t> (value);
    report[offset] = static_cast<std::uint8_t> (bits & 0xFFu);
    report[offset + 1] = static_cast<std::uint8_t> ((bits >> 8) & 0xFFu);
    report[offset + 2] = static_cast<std::uint8_t> ((bits >> 16) & 0xFFu);
}

HidReport emptyReport (std::uint8_t code) noexcept
{
    HidReport report{};
    report[ReportLayout::codeOffset] = code;
    return report;
}
} // namespace

HidReport makeStartReport (std::uint8_t operation, std::int32_t totalLength) noexcept
{
    auto report = emptyReport (ReportCode::StartReport);
    report[2] = operation;
    put24 (report, 3, totalLength);
    return report;
}

HidReport makeExecuteDeleteReport() noexcept
{
    return emptyReport (ReportCode::ExecuteDeleteReport);
}

std::uint16_t dataReportCount (std::int32_t totalLength) noexcept
{
    if (totalLength <= ReportLayout::firstChunkBytes)
        return 1;

    const auto rest = static_cast<std::int64_t> (totalLength) - ReportLayout::firstChunkBytes;
    // Rounds up: 113 bytes leave 58 after the first report and need 2 in all, while 114 leave 59
    // and need 3.
    const auto count = 1 + (rest + ReportLayout::chunkBytes - 1) / ReportLayout::chunkBytes;
    return static_cast<std::uint16_t> (std::min<std::int64_t> (count, 0xFFFF));
}

void fillDataReport (HidReport& report, const std::uint8_t* picture, std::size_t pictureSize,
                     std::int32_t totalLength, std::uint16_t sequence,
                     std::uint16_t chunkCount) noexcept
{
    // The command thread reuses one report for the whole stream, so without this a short last
    // slice would be followed by bytes of the report before it.
    report.fill (0);
    report[ReportLayout::codeOffset] = ReportCode::DataReport;
    put16 (report, 2, sequence);
    put16 (report, 4, chunkCount);

    std::int64_t start = 0;
    std::size_t dataOffset = ReportLayout::firstDataOffset;
    std::int64_t room = ReportLayout::firstChunkBytes;
    if (sequence <= 1)
    {
        put24 (report, 6, totalLength);
    }
    else
    {
        // Report 2 starts at byte 55, report 3 at 113 and report 4 at 171.
        start = ReportLayout::firstChunkBytes +
                static_cast<std::int64_t> (ReportLayout::chunkBytes) * (sequence - 2);
        dataOffset = ReportLayout::laterDataOffset;
        room = ReportLayout::chunkBytes;
    }

    // Only bytes below both the picture's length and the buffer's end are read.
    const auto readable = std::min<std::int64_t> (std::max<std::int32_t> (totalLength, 0),
                                                  static_cast<std::int64_t> (pictureSize));
    // A slice that starts past the readable bytes gives a negative difference, which becomes 0. Of
    // 100 bytes, report 2 carries 45 and a report 3 would carry none.
    const auto available = std::clamp<std::int64_t> (readable - start, 0, room);
    if (picture != nullptr && available > 0)
        std::memcpy (report.data() + dataOffset, picture + start,
                     static_cast<std::size_t> (available));
}

HidReport makeDataReport (const std::uint8_t* picture, std::size_t pictureSize,
                          std::int32_t totalLength, std::uint16_t sequence,
                          std::uint16_t chunkCount) noexcept
{
    HidReport report;
    fillDataReport (report, picture, pictureSize, totalLength, sequence, chunkCount);
    return report;
}

std::optional<std::uint8_t> answerCode (const std::uint8_t* buffer, std::int32_t count) noexcept
{
    constexpr auto whole = static_cast<std::int32_t> (hidReportSize);
    if (buffer == nullptr || (count != whole && count != whole - 1))
        return std::nullopt;
    return buffer[ReportLayout::codeOffset];
}

} // namespace brevane

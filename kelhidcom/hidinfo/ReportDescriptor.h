#pragma once

#include "hidinfo/DeviceTable.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace brevane::kelhidcom
{

/** The sizes of one report (one report ID) in each direction, in bits. */
struct ReportSizes
{
    std::uint8_t id = 0; // 0 for the one report of a device without numbered reports
    std::uint64_t inputBits = 0;
    std::uint64_t outputBits = 0;
    std::uint64_t featureBits = 0;

    static std::uint64_t bytes (std::uint64_t bits) noexcept { return (bits + 7) / 8; }
};

/** What the library needs to know of a HID report descriptor: whether reports are numbered,
    how long each report is, and the top-level collection's usage. */
struct ReportDescriptor
{
    bool numbered = false;  // it has Report ID items
    bool truncated = false; // it ends inside an item
    bool malformed = false; // a report ID of 0 or above 255, or Push/Pop out of balance
    std::optional<Usage> topUsage;
    std::vector<ReportSizes> reports; // in the order their IDs first appear

    /** The report with @p id; null when the descriptor has none. */
    const ReportSizes* report (std::uint8_t id) const noexcept;

    /** The longest input report a read can return, in bytes: its data, plus the report ID
        byte for numbered reports. */
    std::size_t largestInputBytes() const noexcept;
};

/** Parses @p size bytes of a report descriptor (short and long items). Never reads past the
    end: a descriptor cut short is parsed as far as it goes and marked truncated. */
ReportDescriptor parseReportDescriptor (const std::uint8_t* data, std::size_t size);

} // namespace brevane::kelhidcom

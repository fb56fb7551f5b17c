#pragma once

#include "hidinfo/DeviceTable.h"
#include "hidinfo/ReportDescriptor.h"

#include <kelhidcom/KelHidCom.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace brevane::kelhidcom
{

/** How one device's reports are written and read. */
struct Framing
{
    enum class Kind
    {
        idByte,  // unnumbered 63-byte reports: written as given; 0x00 put in front of input
        payload, // unnumbered 64-byte reports: 0x00 put in front when written; input as read
        numbered // report N of 63 data bytes: byte 0 becomes N when written; input N as read
    };

    Kind kind = Kind::idByte;
    std::uint8_t reportId = 0; // numbered only

    /** The longest input handed on: one report. */
    static constexpr std::size_t maxInputSize = KELHIDCOM_REPORT_SIZE;

    /** The longest write: a report number in front of one report. */
    static constexpr std::size_t maxWriteSize = maxInputSize + 1;

    /** Puts the bytes to write for one 64-byte @p report into @p out (maxWriteSize bytes)
        and returns how many they are. */
    std::size_t frameOutput (const std::uint8_t* report, std::uint8_t* out) const noexcept;

    /** Puts the input to hand on for one report of @p size bytes as read into @p out
        (maxInputSize bytes) and returns its length; 0 when it is dropped (empty, too long
        once framed, or numbered with another report ID). */
    std::size_t unframeInput (const std::uint8_t* data, std::size_t size,
                              std::uint8_t* out) const noexcept;

    /** `id-byte`, `payload` or `report-id=N`. */
    std::string text() const;

    bool operator== (const Framing& other) const noexcept
    {
        return kind == other.kind && reportId == other.reportId;
    }
};

/** The framing of a device, or why it has none that the library can use. */
struct FramingDecision
{
    std::optional<Framing> framing;
    std::string whyNot;
};

/** Decides the framing: `report-id` in the table line selects numbered framing and an
    explicit `framing` is taken as it stands (the table's author knows the device better than
    its descriptor says); `auto` reads the descriptor: unnumbered reports with a 63-byte output
    report make id-byte, with a 64-byte one payload, as long as any input report has the same
    size. */
FramingDecision decideFraming (const ReportDescriptor& descriptor, const TableEntry& entry);

} // namespace brevane::kelhidcom

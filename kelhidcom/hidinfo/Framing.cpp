/*
 * Turns the 64-byte reports a program exchanges into the bytes a device's node takes and back, and
 * picks which of three ways a device needs. decideFraming goes by the table entry first and by the
 * parsed descriptor when the entry leaves the choice open. frameOutput and unframeInput then
 * switch on the chosen kind. They keep no state between calls and copy into buffers that the
 * caller provides.
 */
#include "hidinfo/Framing.h"

#include <cstring>

namespace brevane::kelhidcom
{
namespace
{
constexpr std::size_t reportBytes = KELHIDCOM_REPORT_SIZE;
} // namespace

// Reads 64 bytes from report whatever the kind, so the caller must supply a full report. The two
// buffers must not overlap, since memcpy does the copying.
std::size_t Framing::frameOutput (const std::uint8_t* report, std::uint8_t* out) const noexcept
{
    switch (kind)
    {
        case Kind::payload:
            out[0] = 0;
            std::memcpy (out + 1, report, reportBytes);
            return reportBytes + 1;
        case Kind::numbered:
            std::memcpy (out, report, reportBytes);
            // Written after the copy, which would otherwise put the program's own byte 0 back over
            // the ID.
            out[0] = reportId;
            return reportBytes;
        case Kind::idByte:
            break;
    }
    // Byte 0 is the report number, 0 for unnumbered reports; the kernel leaves it off the wire.
    std::memcpy (out, report, reportBytes);
    return reportBytes;
}

std::size_t Framing::unframeInput (const std::uint8_t* data, std::size_t size,
                                   std::uint8_t* out) const noexcept
{
    // Comes first because the numbered case reads data[0].
    if (size == 0)
        return 0;
    switch (kind)
    {
        case Kind::idByte:
            // Unnumbered input comes without a report number: the answer code is byte 1 of
            // what the program reads, so the number goes back in front.
            if (size + 1 > maxInputSize)
                return 0;
            // 63 bytes read become 64 and just fit; 64 bytes were dropped above, as out has no
            // room for a 65th.
            out[0] = 0;
            std::memcpy (out + 1, data, size);
            return size + 1;
        case Kind::numbered:
            if (data[0] != reportId)
                return 0;
            break;
        case Kind::payload:
            break;
    }
    if (size > maxInputSize)
        return 0;
    std::memcpy (out, data, size);
    return size;
}

std::string Framing::text() const
{
    switch (kind)
    {
        case Kind::idByte:
            return "id-byte";
        case Kind::payload:
            return "payload";
        case Kind::numbered:
            break;
    }
    return "report-id=" + std::to_string (reportId);
}

FramingDecision decideFraming (const ReportDescriptor& descriptor, const TableEntry& entry)
{
    FramingDecision decision;
    // A report ID in the entry outranks its framing mode. Both are settled before the descriptor
    // is looked at, so even a malformed descriptor cannot block an explicit choice.
    if (entry.reportId)
    {
        decision.framing = Framing{Framing::Kind::numbered, *entry.reportId};
        return decision;
    }
    if (entry.framing == FramingMode::idByte)
    {
        decision.framing = Framing{Framing::Kind::idByte};
        return decision;
    }
    if (entry.framing == FramingMode::payload)
    {
        decision.framing = Framing{Framing::Kind::payload};
        return decision;
    }

    // Sizes from a partial parse could be too small or filed under the wrong ID, so they are
    // refused before being compared.
    if (descriptor.truncated || descriptor.malformed)
    {
        decision.whyNot = descriptor.truncated ? "the report descriptor is cut short"
                                               : "the report descriptor is malformed";
        return decision;
    }
    if (descriptor.numbered)
    {
        std::string ids;
        for (const auto& report : descriptor.reports)
            if (report.outputBits > 0)
                ids += (ids.empty() ? "" : ", ") + std::to_string (report.id);
        decision.whyNot =
            "numbered reports (output report IDs: " + (ids.empty() ? std::string ("none") : ids) +
            "); name the one to use with report-id=N";
        return decision;
    }

    // Unnumbered reports are collected under ID 0. Without such an entry both sizes count as 0,
    // which ends in "no output report".
    const auto* report = descriptor.report (0);
    const auto output = report != nullptr ? ReportSizes::bytes (report->outputBits) : 0;
    const auto input = report != nullptr ? ReportSizes::bytes (report->inputBits) : 0;
    if (output == 0)
    {
        decision.whyNot = "no output report";
        return decision;
    }
    if (output != 63 && output != 64)
    {
        decision.whyNot =
            "an output report of " + std::to_string (output) + " bytes (63 or 64 expected)";
        return decision;
    }
    // An input size of 0 passes, so a device that only takes output can still be framed.
    if (input != 0 && input != output)
    {
        decision.whyNot = "an input report of " + std::to_string (input) +
                          " bytes beside an output report of " + std::to_string (output);
        return decision;
    }
    decision.framing = Framing{output == 63 ? Framing::Kind::idByte : Framing::Kind::payload};
    return decision;
}

} // namespace brevane::kelhidcom

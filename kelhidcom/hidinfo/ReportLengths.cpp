/*
 * Does the framing for a system that fixes the length of each read and write and puts a report ID
 * byte first. decideFraming checks the table entry against the lengths the system reports and
 * either yields a LengthFraming or says why not. That type wraps a Framing, which handles the
 * report number, and adds the padding, trimming and leading byte the fixed lengths call for.
 * interfaceNumberFromPath stands apart and only parses a path.
 */
#include "hidinfo/ReportLengths.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace brevane::kelhidcom
{
namespace
{
constexpr std::size_t dataBytesOf (Framing::Kind kind)
{
    return kind == Framing::Kind::payload ? KELHIDCOM_REPORT_SIZE : KELHIDCOM_REPORT_SIZE - 1;
}

std::string idList (const std::vector<std::uint8_t>& ids)
{
    std::string text;
    for (const auto id : ids)
        text += (text.empty() ? "" : ", ") + std::to_string (id);
    return text;
}
} // namespace

// out must have room for writeLength bytes. The framing goes through a local buffer because its
// result may be shorter than that: a numbered report with writeLength 65 is 64 framed bytes and
// one zero.
void LengthFraming::frameOutput (const std::uint8_t* report, std::uint8_t* out) const noexcept
{
    std::uint8_t framed[Framing::maxWriteSize];
    const auto size = std::min (framing.frameOutput (report, framed), writeLength);
    std::memcpy (out, framed, size);
    std::memset (out + size, 0, writeLength - size);
}

std::size_t LengthFraming::unframeInput (const std::uint8_t* data, std::size_t size,
                                         std::uint8_t* out) const noexcept
{
    if (size == 0)
        return 0;
    // Cut to 64 bytes first, because Framing::unframeInput drops anything longer: a 65-byte read
    // hands on its first 64, ID included.
    if (framing.kind == Framing::Kind::numbered)
    {
        // Report N carries 63 data bytes; whatever follows them only pads it to the length of
        // the device's longest input report.
        return framing.unframeInput (data, std::min (size, Framing::maxInputSize), out);
    }
    // Unnumbered: the report ID byte in front is always 0, and the rest is the report as a
    // device without numbered reports sends it.
    if (data[0] != 0)
        return 0;
    // A 64-byte read passes on 63 bytes, and id-byte framing puts a 0 back in front; a 65-byte
    // read passes on 64 for payload. A read of the ID byte alone passes on 0 bytes and is dropped.
    return framing.unframeInput (data + 1, size - 1, out);
}

LengthFramingDecision decideFraming (const ReportLengths& lengths, const TableEntry& entry)
{
    LengthFramingDecision decision;
    // Returns a copy of decision with framing still empty, which is how callers recognise a
    // refusal.
    const auto refuse = [&decision] (std::string why)
    {
        decision.whyNot = std::move (why);
        return decision;
    };

    if (entry.reportId)
    {
        const auto id = *entry.reportId;
        const auto& ids = lengths.reportIds;
        if (std::find (ids.begin(), ids.end(), id) == ids.end())
            return refuse ("report-id=" + std::to_string (id) + " but the device has no report " +
                           std::to_string (id) + " (report IDs: " +
                           (ids.empty() ? std::string ("none") : idList (ids)) + ")");
        // The lengths include the ID byte, so 64 is the least that holds 63 data bytes. Longer
        // reports are accepted and padded, and an input length of 0 means there is no input report
        // to check.
        if (lengths.output < KELHIDCOM_REPORT_SIZE ||
            (lengths.input != 0 && lengths.input < KELHIDCOM_REPORT_SIZE))
            return refuse ("report " + std::to_string (id) + " cannot carry 63 data bytes (input " +
                           std::to_string (lengths.input) + " and output " +
                           std::to_string (lengths.output) + " bytes with the report ID)");
        decision.framing =
            LengthFraming{Framing{Framing::Kind::numbered, id}, lengths.output, lengths.input};
        return decision;
    }
    if (!lengths.reportIds.empty())
        return refuse ("numbered reports (report IDs: " + idList (lengths.reportIds) +
                       "); name the one to use with report-id=N");
    // Length 1 is the ID byte alone. Ruling out 0 as well keeps the subtraction below from
    // wrapping.
    if (lengths.output <= 1)
        return refuse ("no output report");

    const auto output = lengths.output - 1;
    if (output != 63 && output != 64)
        return refuse ("an output report of " + std::to_string (output) +
                       " bytes (63 or 64 expected)");
    if (lengths.input > 1 && lengths.input != lengths.output)
        return refuse ("an input report of " + std::to_string (lengths.input - 1) +
                       " bytes beside an output report of " + std::to_string (output));

    const auto kind = output == 63 ? Framing::Kind::idByte : Framing::Kind::payload;
    // Without an explicit framing, askedKind falls to idByte, and asked keeps that from counting.
    // With framing=payload and an output length of 64, the device's 63 data bytes give idByte, so
    // the request is refused.
    const bool asked = entry.framing != FramingMode::automatic;
    const auto askedKind =
        entry.framing == FramingMode::payload ? Framing::Kind::payload : Framing::Kind::idByte;
    if (asked && askedKind != kind)
        return refuse ("framing=" + Framing{askedKind}.text() + " needs output reports of " +
                       std::to_string (dataBytesOf (askedKind)) + " bytes, and the system holds " +
                       "the device to its own " + std::to_string (output));

    decision.framing = LengthFraming{Framing{kind}, lengths.output, lengths.input};
    return decision;
}

std::optional<int> interfaceNumberFromPath (std::string_view path)
{
    // The hardware ID part of the path, in either case: "hid#vid_vvvv&pid_pppp&mi_nn#...".
    std::string lower (path);
    for (auto& c : lower)
        c = static_cast<char> (std::tolower (static_cast<unsigned char> (c)));
    // Ends the search at the second '#', so "&mi_" in a later part of the path is not taken for
    // the interface. With fewer than two '#', end is npos and the whole path is searched.
    const auto end = lower.find ('#', lower.find ('#') + 1);
    const auto at = lower.substr (0, end).find ("&mi_");
    if (at == std::string::npos || at + 6 > lower.size() ||
        !std::isxdigit (static_cast<unsigned char> (lower[at + 4])) ||
        !std::isxdigit (static_cast<unsigned char> (lower[at + 5])))
        return std::nullopt;
    // The digits are hexadecimal: "&mi_0a" gives 10. Both were checked above, so stoi has a number
    // to convert.
    return std::stoi (lower.substr (at + 4, 2), nullptr, 16);
}

} // namespace brevane::kelhidcom

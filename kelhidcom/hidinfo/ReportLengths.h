#pragma once

#include "hidinfo/DeviceTable.h"
#include "hidinfo/Framing.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brevane::kelhidcom
{

/** What Windows says of a HID interface's reports (HidP_GetCaps, and the report IDs of its
    button and value caps). Windows puts the report ID first in every report it reads or
    writes, 0 for unnumbered reports, so each length counts that byte: unnumbered 64-byte
    reports are 65 bytes long here. */
struct ReportLengths
{
    std::size_t input = 0;
    std::size_t output = 0;
    std::size_t feature = 0;
    std::vector<std::uint8_t> reportIds; // the IDs its reports carry; empty when unnumbered
};

/** How one interface's reports pass through ReadFile and WriteFile, which take them only at
    exactly their report length. */
struct LengthFraming
{
    Framing framing; // which byte is the report number, as on every system
    std::size_t writeLength = 0;
    std::size_t readLength = 0;

    /** Puts the writeLength bytes to write for one 64-byte @p report into @p out, the report
        ID first and zeros after the report. */
    void frameOutput (const std::uint8_t* report, std::uint8_t* out) const noexcept;

    /** Puts the input to hand on for a read of @p size bytes into @p out (Framing::maxInputSize
        bytes) and returns its length: 64 bytes with the answer code at byte 1; 0 when it is
        dropped (empty, another report's, or longer than one report). */
    std::size_t unframeInput (const std::uint8_t* data, std::size_t size,
                              std::uint8_t* out) const noexcept;
};

struct LengthFramingDecision
{
    std::optional<LengthFraming> framing;
    std::string whyNot;
};

/** Decides the framing from the report lengths: unnumbered reports with an output report of 63
    data bytes make id-byte, of 64 payload, with an input report of the same length or none;
    `report-id=N` in the table line selects numbered framing when report N can carry 63 data
    bytes. The system holds every read and write to these lengths, so an explicit `framing` is
    taken only where the lengths allow it. */
LengthFramingDecision decideFraming (const ReportLengths& lengths, const TableEntry& entry);

/** The USB interface number in a HID interface path (`...&mi_02#...`), which composite devices
    have; nothing for a device with one interface. */
std::optional<int> interfaceNumberFromPath (std::string_view path);

} // namespace brevane::kelhidcom

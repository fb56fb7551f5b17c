#pragma once

#include <kelhidcom/KelHidCom.h>

#include <array>
#include <cstddef>
#include <cstdint>

namespace brevane
{

/** Size of every report in both directions, as the HID library takes and gives them. */
static constexpr std::size_t hidReportSize = KELHIDCOM_REPORT_SIZE;

/** One HID report, handled by value. Byte 0 is 0x00 in every report the tool writes; byte 1 is
    the report code. */
using HidReport = std::array<std::uint8_t, hidReportSize>;

} // namespace brevane

#pragma once

#include <array>
#include <cstdint>

namespace brevane
{

/** One 64-byte HID report, handled by value. Byte 0 is 0x00 in every report the tool writes;
    byte 1 is the report code. */
using HidReport = std::array<std::uint8_t, 64>;

} // namespace brevane

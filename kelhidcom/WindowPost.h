#pragma once

#include <kelhidcom/KelHidCom.h>

#include <cstdint>

namespace brevane::kelhidcom
{

/** Posts one notice to @p window (not null), the way this system's windows take messages: a
    window message on Windows, the window's own post function elsewhere. Safe from any thread;
    never blocks for long. */
void postNotice (KelHidWindow window, std::uint32_t message, std::uintptr_t wParam);

} // namespace brevane::kelhidcom

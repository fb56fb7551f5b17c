// Notices on Windows: posted to the program's window as window messages, lParam 0.
#include "WindowPost.h"

#include <windows.h>

namespace brevane::kelhidcom
{

void postNotice (KelHidWindow window, std::uint32_t message, std::uintptr_t wParam)
{
    PostMessageA (window, message, static_cast<WPARAM> (wParam), 0);
}

} // namespace brevane::kelhidcom

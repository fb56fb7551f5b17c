// Notices on systems without window messages between threads: the program's window is an object
// with a post function of its own.
#include "WindowPost.h"

namespace brevane::kelhidcom
{

void postNotice (KelHidWindow window, std::uint32_t message, std::uintptr_t wParam)
{
    if (window->post != nullptr)
        window->post (window, message, wParam);
}

} // namespace brevane::kelhidcom

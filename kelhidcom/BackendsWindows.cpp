#include "Backend.h"

namespace brevane::kelhidcom
{

std::vector<std::unique_ptr<Backend>> makeBackends()
{
    // The library serves no device on Windows yet: its backends for real controllers (the
    // system's HID stack) and for virtual ones (named pipes, since Windows has no sockets of the
    // kind the Linux backend uses) take their place here, in the order they are started.
    return {};
}

} // namespace brevane::kelhidcom

#include "Backend.h"

#include "virtual/VirtualBackend.h"

namespace brevane::kelhidcom
{

std::vector<std::unique_ptr<Backend>> makeBackends()
{
    std::vector<std::unique_ptr<Backend>> backends;
    backends.push_back (std::make_unique<VirtualBackend>());
    // A backend for real USB devices (hidraw) joins this list.
    return backends;
}

} // namespace brevane::kelhidcom

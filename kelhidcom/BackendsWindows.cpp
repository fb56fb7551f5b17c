#include "Backend.h"

#include "BackendChoice.h"
#include "virtual/PipeBackend.h"

namespace brevane::kelhidcom
{

std::vector<std::unique_ptr<Backend>> makeBackends()
{
    // "virtual" names the devices served over named pipes, since Windows has no sockets of the
    // kind the Linux backend uses.
    const auto chosen = chosenBackends ({"virtual"});

    std::vector<std::unique_ptr<Backend>> backends;
    if (chosen[0])
        backends.push_back (std::make_unique<PipeBackend>());
    return backends;
}

} // namespace brevane::kelhidcom

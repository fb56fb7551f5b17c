/*
 * Makes the backends that chosenBackends turns on. Its flags are read by position, so the tests
 * below must keep the order of the names passed in.
 */
#include "Backend.h"

#include "BackendChoice.h"
#include "linux/HidrawBackend.h"
#include "linux/SocketBackend.h"

namespace brevane::kelhidcom
{

std::vector<std::unique_ptr<Backend>> makeBackends()
{
    const auto chosen = chosenBackends ({"virtual", "hidraw"});

    std::vector<std::unique_ptr<Backend>> backends;
    if (chosen[0])
        backends.push_back (std::make_unique<SocketBackend>());
    if (chosen[1])
        backends.push_back (std::make_unique<HidrawBackend>());
    return backends;
}

} // namespace brevane::kelhidcom

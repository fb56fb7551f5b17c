#include "Backend.h"

#include "BackendChoice.h"
#include "windows/HidBackend.h"

namespace brevane::kelhidcom
{

std::vector<std::unique_ptr<Backend>> makeBackends()
{
    // "hid" names the controllers plugged in, served through the system's HID driver.
    const auto chosen = chosenBackends ({"hid"});

    std::vector<std::unique_ptr<Backend>> backends;
    if (chosen[0])
        backends.push_back (std::make_unique<HidBackend>());
    return backends;
}

} // namespace brevane::kelhidcom

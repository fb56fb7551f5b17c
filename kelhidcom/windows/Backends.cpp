#include "Backend.h"

#include "BackendChoice.h"
#include "windows/HidBackend.h"
#include "windows/PipeBackend.h"

namespace brevane::kelhidcom
{

std::vector<std::unique_ptr<Backend>> makeBackends()
{
    // "virtual" names the devices served over named pipes, since Windows has no sockets of the
    // kind the Linux backend uses; "hid" names the controllers plugged in, served through the
    // system's HID driver.
    const auto chosen = chosenBackends ({"virtual", "hid"});

    std::vector<std::unique_ptr<Backend>> backends;
    if (chosen[0])
        backends.push_back (std::make_unique<PipeBackend>());
    if (chosen[1])
        backends.push_back (std::make_unique<HidBackend>());
    return backends;
}

} // namespace brevane::kelhidcom

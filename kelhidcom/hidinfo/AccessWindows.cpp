// Real devices on Windows: the library opens none yet, so none is ever out of reach.
#include "hidinfo/Access.h"

namespace brevane::kelhidcom
{

bool tableDeviceOutOfReach (std::int32_t)
{
    return false;
}

} // namespace brevane::kelhidcom

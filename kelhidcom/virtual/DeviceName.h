#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace brevane::kelhidcom
{

/** The device type of a device file in the device directory named `<type>-<label><suffix>`
    (type: decimal, at most 2^31 - 1; label: 1 to 32 of A-Z a-z 0-9 _ -); nothing for any other
    name. Each system's backend has its own suffix for the kind of file it connects through. */
std::optional<std::int32_t> deviceTypeOfName (const std::string& name, std::string_view suffix);

} // namespace brevane::kelhidcom

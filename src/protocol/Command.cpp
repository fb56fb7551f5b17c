#include "protocol/Command.h"

#include <cstring>

namespace brevane
{

bool Command::storePicture (const std::uint8_t* bytes, std::size_t size) noexcept
{
    if (size > payload.size() || (bytes == nullptr && size > 0))
        return false;
    payload.fill (0);
    if (size > 0)
        std::memcpy (payload.data(), bytes, size);
    length = static_cast<std::int32_t> (size);
    return true;
}

std::int32_t Command::endStream (std::int32_t from) noexcept
{
    const auto ended = transferFlag.load() ? awaitTransferResult2 : awaitTransferResult1;
    auto current = from;
    if (state.compare_exchange_strong (current, ended))
        return ended;
    return current;
}

} // namespace brevane

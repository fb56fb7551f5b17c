#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace brevane
{

/** A picture file held in memory, read from front to back by a decoding library. Remembers
    whether a read asked for more than was left, so that the failure that follows can be told
    apart as truncation. */
struct MemorySource
{
    const std::uint8_t* data;
    std::size_t size;
    std::size_t position = 0;
    bool cutShort = false;

    /** Copies up to @p length bytes to @p out; the number copied. */
    std::size_t read (void* out, std::size_t length) noexcept
    {
        const auto count = std::min (length, size - position);
        cutShort = cutShort || count < length;
        if (count > 0)
            std::memcpy (out, data + position, count);
        position += count;
        return count;
    }
};

} // namespace brevane

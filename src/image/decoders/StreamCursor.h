#pragma once

#include <juce_core/juce_core.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

namespace brevane
{

/** Reads one stream from a place of its own through a little buffer, so that several readers
    can go each its own way through the same stream (the images of a GIF, the passes of one). */
class StreamCursor
{
public:
    StreamCursor (juce::InputStream& streamToUse, std::int64_t start)
        : stream (streamToUse)
        , position (start)
        , length (streamToUse.getTotalLength())
    {
    }

    /** Copies up to @p count bytes from the cursor's place on and moves past them; the number
        copied. Fewer than asked for leaves the cursor cut short. */
    std::size_t read (std::uint8_t* out, std::size_t count)
    {
        std::size_t got = 0;
        while (got < count && position < length)
        {
            if (position < cacheStart ||
                position >= cacheStart + static_cast<std::int64_t> (cached))
            {
                cacheStart = position;
                cached = 0;
                if (stream.setPosition (position))
                {
                    const auto n = stream.read (cache.data(), static_cast<int> (cache.size()));
                    cached = n > 0 ? static_cast<std::size_t> (n) : 0;
                }
                if (cached == 0)
                    break;
            }
            const auto offset = static_cast<std::size_t> (position - cacheStart);
            const auto step = std::min (count - got, cached - offset);
            std::copy_n (cache.data() + offset, step, out + got);
            got += step;
            position += static_cast<std::int64_t> (step);
        }
        cutShort = cutShort || got < count;
        return got;
    }

    juce::InputStream& stream;
    std::int64_t position; // of the next byte to read
    std::int64_t length;
    bool cutShort = false; // a read asked for more than was left

private:
    std::array<std::uint8_t, 4096> cache; // only what has been read is looked at
    std::int64_t cacheStart = 0;
    std::size_t cached = 0;
};

} // namespace brevane

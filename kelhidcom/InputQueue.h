#pragma once

#include "Backend.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>

namespace brevane::kelhidcom
{

/** The input reports of one device waiting to be taken, first in, first out. Its room is fixed
    when it is made, so a device that floods the library costs no more memory than that. */
class InputQueue
{
public:
    static constexpr std::size_t capacity = 1024;
    static constexpr std::size_t maxReportSize = reportSize;

    InputQueue()
        : slots (std::make_unique<Slot[]> (capacity))
    {
    }

    /** Adds a report of 1 to maxReportSize bytes. Returns false, keeping nothing, when the
        queue is full or the size is out of range. */
    bool push (const std::uint8_t* data, std::size_t size)
    {
        if (data == nullptr || size == 0 || size > maxReportSize)
            return false;

        const std::lock_guard<std::mutex> lock (mutex);
        if (count == capacity)
            return false;

        auto& slot = slots[(first + count) % capacity];
        std::memcpy (slot.data.data(), data, size);
        slot.size = size;
        ++count;
        return true;
    }

    /** Moves the oldest report into @p buffer, at most @p bufferSize bytes of it. Returns the
        number of bytes placed, 0 when none is waiting. */
    std::size_t pop (std::uint8_t* buffer, std::size_t bufferSize)
    {
        const std::lock_guard<std::mutex> lock (mutex);
        if (count == 0 || buffer == nullptr || bufferSize == 0)
            return 0;

        const auto& slot = slots[first];
        const auto placed = slot.size < bufferSize ? slot.size : bufferSize;
        std::memcpy (buffer, slot.data.data(), placed);
        first = (first + 1) % capacity;
        --count;
        return placed;
    }

    std::size_t size() const
    {
        const std::lock_guard<std::mutex> lock (mutex);
        return count;
    }

private:
    struct Slot
    {
        std::array<std::uint8_t, maxReportSize> data;
        std::size_t size;
    };

    mutable std::mutex mutex;
    std::unique_ptr<Slot[]> slots;
    std::size_t first = 0;
    std::size_t count = 0;
};

} // namespace brevane::kelhidcom

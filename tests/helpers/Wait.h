#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace brevane::test
{

/** Polls @p condition every few milliseconds until it holds or @p limit has passed; true when
    it held. For conditions that no one signals (a file appearing, another process's state);
    the limit is a generous deadline, never a guess at how long something takes. */
inline bool waitUntil (const std::function<bool()>& condition, std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition())
    {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    }
    return true;
}

} // namespace brevane::test

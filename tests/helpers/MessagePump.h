#pragma once

#include <juce_events/juce_events.h>

#include <chrono>
#include <functional>

namespace brevane::test
{

/** Runs the message loop until @p condition holds or @p limit has passed; true when it held.
    The calling thread must be the message thread (the test's own, in every test program). */
inline bool pumpUntil (const std::function<bool()>& condition,
                       std::chrono::milliseconds limit = std::chrono::seconds (30))
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition())
    {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    }
    return true;
}

} // namespace brevane::test

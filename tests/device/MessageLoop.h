#pragma once

#include <juce_events/juce_events.h>

#include <chrono>

namespace brevane::test
{

/** Runs the message loop (the test's thread is the message thread) until @p condition holds
    or @p timeout has passed. Returns whether the condition holds. */
template <typename Condition>
bool runMessageLoopUntil (Condition condition,
                          std::chrono::milliseconds timeout = std::chrono::seconds (10))
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition())
    {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        juce::MessageManager::getInstance()->runDispatchLoopUntil (2);
    }
    return true;
}

} // namespace brevane::test

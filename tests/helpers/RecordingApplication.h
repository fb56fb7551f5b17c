#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace brevane::test
{

/** Stands in for the running application so that a quit request can be observed. */
struct RecordingApplication final : juce::JUCEApplication
{
    const juce::String getApplicationName() override { return "test"; }
    const juce::String getApplicationVersion() override { return "0"; }
    void initialise (const juce::String&) override {}
    void shutdown() override {}
    void systemRequestedQuit() override { ++quitRequests; }
    int quitRequests = 0;
};

} // namespace brevane::test

#pragma once

#include "protocol/TransferState.h"

#include <juce_graphics/juce_graphics.h>

#include <array>
#include <atomic>
#include <cstdint>

namespace brevane
{

/** The one device operation in progress: its state, the encoded device picture and the
    answer markers. Shared by the message thread and the command thread; the fields they both
    touch are atomics. */
class Command
{
public:
    static constexpr int payloadCapacity = 169 * 1024;

    explicit Command (float scaleStepToUse)
        : scaleStep (scaleStepToUse)
    {
    }
    virtual ~Command() = default;

    /** Fits, turns and encodes @p source into the device picture held in length and payload.
        An empty source changes nothing. Message thread only, never while an operation runs. */
    void encodePicture (const juce::Image& source, int width, int height, float rotation,
                        bool mirrored, const juce::String& extension);

    std::atomic<std::int32_t> state{idle};
    std::int32_t length = 0;
    std::array<std::uint8_t, payloadCapacity> payload{};
    std::atomic<bool> transferFlag{false};
    /** Data reports of the stream written so far, by the command thread; set to 0 before the
        stream starts. Once it reaches the stream's count the stream has ended in all but name:
        the controller may answer before the thread has marked the end in state. */
    std::atomic<std::uint32_t> reportsWritten{0};
    bool deleteFlag = false;
    float scaleStep;

    JUCE_DECLARE_NON_COPYABLE (Command)
};

} // namespace brevane

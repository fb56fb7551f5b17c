#pragma once

#include "protocol/TransferState.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

namespace juce
{
class Image;
class String;
} // namespace juce

namespace brevane
{

/** The one device operation in progress: its state, the encoded device picture and the
    answer markers. Shared by the message thread and the command thread; the fields they both
    touch are atomics. The picture's bytes come from the encoder, which knows no command: the
    record asks it for them and keeps them. */
class Command
{
public:
    static constexpr int payloadCapacity = 169 * 1024;

    explicit Command (float scaleStepToUse)
        : scaleStep (scaleStepToUse)
    {
    }
    virtual ~Command() = default;

    Command (const Command&) = delete;
    Command& operator= (const Command&) = delete;

    /** Makes @p size bytes of an encoded picture the one to transfer: the whole payload is
        cleared, the bytes go to its start and length becomes @p size. Returns false, changing
        nothing, when they do not fit. Message thread only, never while an operation runs. */
    bool storePicture (const std::uint8_t* bytes, std::size_t size) noexcept;

    /** The device picture of @p source (fitted into @p width x @p height with this command's
        shrink step, turned when @p extension is jpg or jpeg) encoded by the picture encoder in at
        most @p capacity bytes (at most payloadCapacity) and kept as the one to transfer. Returns
        true when this now holds the new picture; false, changing nothing, for an empty source or
        a picture that fits at no quality. Message thread only, never while an operation runs. */
    bool encodePicture (const juce::Image& source, int width, int height, float rotation,
                        bool mirrored, const juce::String& extension,
                        std::size_t capacity = payloadCapacity);

    /** encodePicture for @p picture, already rendered at the device's size. */
    bool encodeRenderedPicture (const juce::Image& picture, std::size_t capacity = payloadCapacity);

    /** The end of the data stream, decided in one step that the other thread cannot split:
        from @p from to awaitTransferResult2 when transferFlag is set, else to
        awaitTransferResult1. @p from is sendingData, or awaitTransferResult1 for a stream that
        ended just before a flag set meanwhile could be seen. Any other state is left as it is,
        so the end of a stream never brings back an operation that has been ended. Returns the
        state afterwards. Safe from either thread. */
    std::int32_t endStream (std::int32_t from = sendingData) noexcept;

    std::atomic<std::int32_t> state{idle};
    std::int32_t length = 0;
    std::array<std::uint8_t, payloadCapacity> payload{};
    /** Set for either of two reasons, each of which makes the transfer fail: a result answer
        came while data reports were still being written (the end of the stream then waits for
        one more result, awaitTransferResult2), or the first result after the stream was an
        error. Cleared whenever a transfer ends. */
    std::atomic<bool> transferFlag{false};
    /** Data reports of the stream written so far, by the command thread; set to 0 before the
        stream starts. Once it reaches the stream's count the stream has ended in all but name:
        the controller may answer before the thread has marked the end in state. */
    std::atomic<std::uint32_t> reportsWritten{0};
    bool deleteFlag = false;
    float scaleStep;
};

} // namespace brevane

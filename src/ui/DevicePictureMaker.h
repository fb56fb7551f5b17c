#pragma once

#include "image/geometry/Framing.h"

#include <juce_events/juce_events.h>

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace brevane
{

/** Makes the device picture of the framing on the picture frame on a thread of its own, from
    the file itself through the load sequence that brevane-cli's convert runs, so that a
    transfer sends the very bytes convert writes. A framing that the user has already left
    before its picture is begun is never made: only the last one asked for waits its turn. */
class DevicePictureMaker final : private juce::AsyncUpdater
{
public:
    using Bytes = std::vector<std::uint8_t>;

    DevicePictureMaker();

    /** Waits for a picture being made to be finished, and ends the thread. */
    ~DevicePictureMaker() override;

    /** A new file at @p path, whose device picture of @p framing (@p bytes) its load has made:
        kept while the file is loaded, so that it is there to send even once the file is gone.
        Whatever was asked for the file before is forgotten. */
    void startFile (const juce::String& path, const Framing& framing, Bytes bytes);

    /** Asks for the picture of @p framing of the current file, in place of any asked for
        before and not yet begun. */
    void request (const Framing& framing);

    /** The picture of @p framing, waiting up to @p waitMs while it is asked for and not yet
        made; nothing when it could not be made, took longer, or was never asked for. */
    std::optional<Bytes> pictureOf (const Framing& framing, int waitMs) const;

    /** Called on the message thread whenever a picture has been made. */
    std::function<void()> onMade;

private:
    struct Job
    {
        juce::String path;
        Framing framing;
        std::uint64_t file = 0;
    };

    struct Made
    {
        Framing framing;
        bool ok = false;
        Bytes bytes;
    };

    void run();
    void handleAsyncUpdate() override;

    /** With the lock held: the picture of @p framing made or kept, if there is one. */
    const Made* madeFor (const Framing& framing) const;

    /** With the lock held: no answer for @p framing is coming any more. */
    bool settledFor (const Framing& framing) const;

    mutable std::mutex lock;
    mutable std::condition_variable changed;
    juce::String path;
    std::uint64_t file = 0;          // counts the files started, so a late picture is told apart
    std::optional<Job> pending;      // asked for, not yet begun
    std::optional<Framing> inMaking; // of the current file
    Framing wanted;                  // the last asked for
    std::optional<Made> opened;      // the one its load made, kept while it is loaded
    std::optional<Made> made;        // the last one made here for it
    bool stopping = false;
    std::thread worker;
};

} // namespace brevane

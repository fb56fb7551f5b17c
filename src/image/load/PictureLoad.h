#pragma once

#include "image/geometry/Framing.h"
#include "image/load/ImageLoader.h"
#include "text/Status.h"

#include <functional>
#include <optional>

namespace brevane
{

/** What one load is for, and how it runs. */
struct PictureLoadRequest
{
    /** The size of the preview to make; 0 x 0 for none. */
    juce::Point<int> previewSize;

    /** Make the device picture too (RGB, of the device's size), for a command to encode. */
    bool devicePicture = false;

    /** What part of the picture the preview and the device picture show, and which way up; the
        loader reduces the picture only as far as it allows. */
    Framing framing;

    /** Hand back the picture as decoded, and make nothing from it. */
    bool decodedPicture = false;

    /** Decode on the calling thread rather than on the loader's thread with its waits. */
    bool onCallingThread = false;

    /** Called once the file has been accepted, right before it is decoded. */
    std::function<void()> beforeDecoding;
};

/** How one load ended and what it made. */
struct PictureLoadResult
{
    LoadOutcome outcome = LoadOutcome::openFailed;
    PictureFailure failure = PictureFailure::none; // why a file that failed to open did
    bool endedEarly = false;   // the file ended before its pixel data did (endedEarlyText)
    juce::Image preview;       // ARGB, of the requested size, with its own pixels
    juce::Image devicePicture; // RGB, of the device's size, only when it was asked for
    juce::Image picture;       // the decoded picture, only when it was asked for
    ImageOrientation orientation;
};

/** The tool's one load sequence, for the desktop tool and brevane-cli alike: the file's
    acceptance by its name and size, the decode by @p loader (which reduces as its fit size and
    the framing allow), then the preview and the device picture from one fitting of the picture,
    or for any framing but the default from its visible square (renderFramed). The decoded
    picture is let go before this returns, unless it was asked for. */
PictureLoadResult loadPictureFile (ImageLoader& loader, const juce::String& path,
                                   const PictureLoadRequest& request);

/** The status that tells the user how a load ended; nothing for a load that succeeded. */
std::optional<StatusId> statusOf (LoadOutcome outcome) noexcept;

} // namespace brevane

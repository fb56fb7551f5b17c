#include "ui/DevicePictureMaker.h"

#include "image/geometry/FitGeometry.h"
#include "image/load/ImageLoader.h"
#include "image/load/PictureLoad.h"
#include "protocol/Command.h"

#include <chrono>
#include <memory>

namespace brevane
{

DevicePictureMaker::DevicePictureMaker()
    : worker ([this] { run(); })
{
}

DevicePictureMaker::~DevicePictureMaker()
{
    {
        const std::lock_guard<std::mutex> held (lock);
        stopping = true;
        pending.reset();
    }
    changed.notify_all();
    worker.join();
    cancelPendingUpdate(); // no one is told of a picture made after all
}

void DevicePictureMaker::startFile (const juce::String& newPath, const Framing& framing,
                                    Bytes bytes)
{
    {
        const std::lock_guard<std::mutex> held (lock);
        path = newPath;
        ++file;
        pending.reset();
        inMaking.reset();
        wanted = framing;
        opened = Made{framing, true, std::move (bytes)};
        made.reset();
    }
    changed.notify_all();
}

void DevicePictureMaker::request (const Framing& framing)
{
    {
        const std::lock_guard<std::mutex> held (lock);
        wanted = framing;
        if (madeFor (framing) != nullptr || inMaking == framing)
            pending.reset(); // that picture is there or on its way
        else
            pending = Job{path, framing, file};
    }
    changed.notify_all();
}

const DevicePictureMaker::Made* DevicePictureMaker::madeFor (const Framing& framing) const
{
    if (opened && opened->framing == framing)
        return &*opened;
    if (made && made->framing == framing)
        return &*made;
    return nullptr;
}

bool DevicePictureMaker::settledFor (const Framing& framing) const
{
    const bool coming = (pending && pending->framing == framing) || inMaking == framing;
    return !coming || madeFor (framing) != nullptr;
}

std::optional<DevicePictureMaker::Bytes> DevicePictureMaker::pictureOf (const Framing& framing,
                                                                        int waitMs) const
{
    std::unique_lock<std::mutex> held (lock);
    changed.wait_for (held, std::chrono::milliseconds (waitMs),
                      [&] { return settledFor (framing); });
    if (const auto* picture = madeFor (framing); picture != nullptr && picture->ok)
        return picture->bytes;
    return std::nullopt;
}

void DevicePictureMaker::run()
{
    ImageLoader loader;
    loader.setFitSize (devicePictureSize, devicePictureSize, pictureScaleStep);
    // The record is large; one serves every picture.
    const auto record = std::make_unique<Command> (pictureScaleStep);

    for (;;)
    {
        Job job;
        {
            std::unique_lock<std::mutex> held (lock);
            changed.wait (held, [this] { return stopping || pending.has_value(); });
            if (stopping)
                return;
            job = *std::exchange (pending, std::nullopt);
            inMaking = job.framing;
        }

        // Exactly what brevane-cli convert does with the same file and framing.
        PictureLoadRequest request;
        request.devicePicture = true;
        request.framing = job.framing;
        request.onCallingThread = true;
        const auto result = loadPictureFile (loader, job.path, request);
        record->encodeRenderedPicture (result.devicePicture);
        const bool ok = result.outcome == LoadOutcome::ok;

        {
            const std::lock_guard<std::mutex> held (lock);
            if (job.file != file)
                continue; // a picture of a file that is no longer loaded
            inMaking.reset();
            // One left behind while it was made: the one wanted is kept, or is to come.
            if (job.framing != wanted)
                continue;
            Made picture{job.framing, ok, {}};
            if (ok)
                picture.bytes.assign (record->payload.begin(),
                                      record->payload.begin() + record->length);
            made = std::move (picture);
        }
        changed.notify_all();
        triggerAsyncUpdate();
    }
}

void DevicePictureMaker::handleAsyncUpdate()
{
    if (onMade)
        onMade();
}

} // namespace brevane

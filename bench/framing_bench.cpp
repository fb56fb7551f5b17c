// How quickly a framing step shows in the preview, and how quickly the device picture of the
// last step is made, for one file, in one process on one thread: the preview source made once at
// load (the picture as decoded for the most detailed framing, and its halved copies), then steps as
// the picture frame takes them (wheel notches, arrow keys, drag moves), each timed from the step to
// its preview picture; then the device picture of a few framings, each made from the file itself as
// brevane-cli does.
#include "image/encoder/PictureEncoder.h"
#include "image/geometry/FramedRenderer.h"
#include "image/geometry/Framing.h"
#include "image/load/ImageLoader.h"
#include "image/load/PictureLoad.h"
#include "protocol/Command.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <iostream>
#include <memory>
#include <vector>

namespace
{
using namespace brevane;

double now()
{
    return juce::Time::getMillisecondCounterHiRes();
}

void printRow (const char* what, std::vector<double> times, double goalMedian, double goalP95)
{
    std::sort (times.begin(), times.end());
    const auto median = times[times.size() / 2];
    const auto p95 = times[(times.size() * 95 + 99) / 100 - 1];
    std::printf ("  %-34s %5zu steps %8.2f ms median %8.2f ms p95 %8.2f ms max  %s\n", what,
                 times.size(), median, p95, times.back(),
                 median <= goalMedian && p95 <= goalP95 ? "within" : "NOT within");
}

/** Times @p step followed by the preview of the framing it gives, @p count times. */
void timeSteps (const FramingPreview& preview, Framing& framing, int count,
                const std::function<Framing (const Framing&)>& step, std::vector<double>& times)
{
    for (int i = 0; i < count; ++i)
    {
        const auto start = now();
        framing = step (framing);
        const auto picture = preview.render (framing);
        times.push_back (now() - start);
        if (!picture.isValid())
            std::cerr << "no preview\n";
    }
}

Framing filledAt (double zoom, juce::Point<double> centre)
{
    Framing framing;
    framing.fill = true;
    framing.zoom = zoom;
    framing.centre = centre;
    return framing;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc < 2)
    {
        std::cerr << "usage: brevane-framing-bench FILE [ROUNDS]\n";
        return 2;
    }
    juce::ScopedJuceInitialiser_GUI framework;
    const auto path =
        juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]).getFullPathName();
    const int rounds = argc > 2 ? std::max (1, std::atoi (argv[2])) : 5;

    // At load: the picture as the preview source needs it, and its copies.
    auto start = now();
    ImageLoader loader;
    loader.setFitSize (devicePictureSize, devicePictureSize, pictureScaleStep);
    PictureLoadRequest source;
    source.decodedPicture = true;
    source.framing = FramingPreview::sourceFraming();
    source.onCallingThread = true;
    const auto loaded = loadPictureFile (loader, path, source);
    if (loaded.outcome != LoadOutcome::ok)
    {
        std::cerr << "cannot load " << path << '\n';
        return 3;
    }
    const auto orientation =
        usesOrientation (loader.extension) ? loaded.orientation : ImageOrientation();
    const auto decodedMs = now() - start;
    const FramingPreview preview (loaded.picture, orientation,
                                  {devicePictureSize, devicePictureSize});
    const auto madeMs = now() - start;
    double bytes = 0.0;
    for (const auto& copy : preview.copies())
    {
        const juce::Image::BitmapData data (copy, juce::Image::BitmapData::readOnly);
        bytes += static_cast<double> (data.lineStride) * copy.getHeight();
    }
    const auto size = preview.framedSize (Framing());
    std::printf ("%s: %d x %d upright; at load: decoded at %d x %d in %.0f ms, preview source "
                 "of %zu pictures (%.1f MiB) ready after %.0f ms\n",
                 juce::File (path).getFileName().toRawUTF8(), size.x, size.y,
                 preview.copies().front().getWidth(), preview.copies().front().getHeight(),
                 decodedMs, preview.copies().size(), bytes / (1024.0 * 1024.0), madeMs);

    // Wheel notches about a point off the centre, all the way in and out again.
    std::vector<double> notches;
    for (int round = 0; round < rounds; ++round)
    {
        auto framing = Framing();
        timeSteps (
            preview, framing, 16,
            [&] (const Framing& f) {
                return zoomedAbout (f, preview.framedSize (f), Framing::zoomStep, {0.3, 0.6});
            },
            notches);
        timeSteps (
            preview, framing, 16,
            [&] (const Framing& f) {
                return zoomedAbout (f, preview.framedSize (f), 1.0 / Framing::zoomStep, {0.7, 0.4});
            },
            notches);
    }

    // Arrow keys and drag moves at zooms from 1 to 32, to and fro.
    std::vector<double> arrows;
    std::vector<double> drags;
    for (int round = 0; round < rounds; ++round)
    {
        for (const double zoom : {1.0, 2.0, 4.0, 8.0, 16.0, 32.0})
        {
            for (const double direction : {1.0, -1.0})
            {
                auto framing = filledAt (zoom, {0.4, 0.45});
                timeSteps (
                    preview, framing, 6,
                    [&] (const Framing& f) {
                        return movedBy (f, preview.framedSize (f), {direction / 8.0, 0.0});
                    },
                    arrows);
                timeSteps (
                    preview, framing, 10,
                    [&] (const Framing& f)
                    {
                        return movedBy (f, preview.framedSize (f),
                                        juce::Point<double> (-3.0, 2.0) * direction / 240.0);
                    },
                    drags);
            }
        }
    }
    std::printf ("preview, from one step to its picture (goal: 16 ms median, 33 ms p95):\n");
    printRow ("wheel notch (zoom x 1.25, / 1.25)", notches, 16.0, 33.0);
    printRow ("arrow (1/8 of the side)", arrows, 16.0, 33.0);
    printRow ("drag move (3 x 2 screen pixels)", drags, 16.0, 33.0);

    // The device picture of the last step, from the file itself, JPEG encoded.
    std::printf ("device picture, from the last step to its bytes (goal for the 24 MP JPEG: "
                 "250 ms):\n");
    Framing turned = filledAt (32.0, {0.8, 0.2});
    turned.turn = 90;
    turned.mirror = true;
    Framing fitted;
    fitted.zoom = 5.0;
    for (const auto& framing :
         {filledAt (1.0, {0.5, 0.5}), fitted, filledAt (4.0, {0.3, 0.6}), turned})
    {
        std::vector<double> times;
        std::size_t length = 0;
        for (int round = 0; round < rounds; ++round)
        {
            start = now();
            ImageLoader fromFile;
            fromFile.setFitSize (devicePictureSize, devicePictureSize, pictureScaleStep);
            auto command = std::make_unique<Command> (pictureScaleStep);
            PictureLoadRequest request;
            request.devicePicture = true;
            request.framing = framing;
            request.onCallingThread = true;
            const auto result = loadPictureFile (fromFile, path, request);
            if (result.outcome != LoadOutcome::ok)
                std::cerr << "cannot load " << path << '\n';
            command->encodeRenderedPicture (result.devicePicture);
            times.push_back (now() - start);
            length = static_cast<std::size_t> (command->length);
        }
        std::sort (times.begin(), times.end());
        std::printf ("  %-48s %8.1f ms median %8.1f ms max  (%zu bytes)\n",
                     framingOptionsText (framing).toRawUTF8(), times[times.size() / 2],
                     times.back(), length);
    }
    return 0;
}

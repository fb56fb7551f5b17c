// Compares the device picture of the fast path (reduced decoding, area averaging) with the
// straightforward one (whole picture, every shrink step through the framework's high-quality
// rescale) for one file, and prints the peak signal-to-noise ratio between them.
#include "image/PictureTestSupport.h"
#include "image/encoder/PictureEncoder.h"
#include "image/geometry/FitGeometry.h"
#include "image/load/ImageLoader.h"

#include <juce_events/juce_events.h>

#include <cmath>
#include <iostream>

namespace
{
using namespace brevane;

// Encodes the picture for the device and decodes it again, so that the second PSNR figure includes
// what JPEG compression changes.
juce::Image deviceJpeg (const juce::Image& rendered)
{
    // 169 * 1024 is 173,056 bytes, the size bench/sim_pace.cpp streams as its largest picture.
    const auto bytes = encodeDeviceJpeg (rendered, 169 * 1024);
    return juce::ImageFileFormat::loadFrom (bytes.getData(), bytes.getSize());
}

// A default Result holds a null image. Both paths return one when the file does not load, and main
// tests for it with isValid().
struct Result
{
    juce::Image rendered;
    double milliseconds = 0.0;
};

Result fastPath (const juce::String& path)
{
    // Started before the loader exists, so the time covers reading and decoding as well as
    // rendering.
    const auto start = juce::Time::getMillisecondCounterHiRes();
    ImageLoader loader;
    // Has to come before load(), since it gives the loader its target size; straightforwardPath
    // leaves it out.
    loader.setFitSize (devicePictureSize, devicePictureSize);
    if (loader.load (path) != LoadOutcome::ok)
        return {};
    auto picture = renderPicture (loader.image, devicePictureSize, devicePictureSize,
                                  juce::Image::RGB, loader.extension, loader.orientation.rotation,
                                  loader.orientation.mirrored, pictureScaleStep);
    return {picture, juce::Time::getMillisecondCounterHiRes() - start};
}

// Shrinks through the sizes planShrink lists for the same target and step constant as fastPath, so
// both results share one layout and can be compared pixel by pixel.
Result straightforwardPath (const juce::String& path)
{
    const auto start = juce::Time::getMillisecondCounterHiRes();
    ImageLoader loader; // the whole picture
    if (loader.load (path) != LoadOutcome::ok)
        return {};
    const auto plan = planShrink (loader.image.getWidth(), loader.image.getHeight(),
                                  devicePictureSize, devicePictureSize, pictureScaleStep);
    auto picture = loader.image;
    // juce::Image is a counted reference. With the loader's one dropped, the full-size pixels can
    // be freed once the first rescale replaces picture.
    loader.image = {};
    // Each step is an absolute width and height, and each rescale starts from the previous result.
    for (auto step : plan.steps)
        picture = picture.rescaled (step.x, step.y, juce::Graphics::highResamplingQuality);
    picture = picture.rescaled (plan.fittedWidth, plan.fittedHeight,
                                juce::Graphics::highResamplingQuality);
    // Already at its fitted size: placing and turning add no resampling.
    auto rendered = renderPicture (picture, devicePictureSize, devicePictureSize, juce::Image::RGB,
                                   loader.extension, loader.orientation.rotation,
                                   loader.orientation.mirrored, pictureScaleStep);
    return {rendered, juce::Time::getMillisecondCounterHiRes() - start};
}
} // namespace

int main (int argc, char** argv)
{
    if (argc < 2)
    {
        std::cerr << "usage: brevane-compare-paths FILE [OUT-PREFIX]\n";
        return 2;
    }
    const auto path =
        juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]).getFullPathName();
    const auto fast = fastPath (path);
    const auto plain = straightforwardPath (path);
    if (!fast.rendered.isValid() || !plain.rendered.isValid())
    {
        std::cerr << "cannot load " << path << '\n';
        return 3;
    }
    const auto fastDevice = deviceJpeg (fast.rendered);
    const auto plainDevice = deviceJpeg (plain.rendered);
    std::cout << juce::File (path).getFileName() << ": fast " << juce::String (fast.milliseconds, 1)
              << " ms, straightforward " << juce::String (plain.milliseconds, 1)
              << " ms; PSNR rendered "
              << juce::String (test::psnr (fast.rendered, plain.rendered), 2) << " dB, device JPEG "
              << juce::String (test::psnr (fastDevice, plainDevice), 2) << " dB\n";

    if (argc > 2)
    {
        for (auto [picture, suffix] : {std::pair{fast.rendered, "-fast.png"},
                                       std::pair{plain.rendered, "-straightforward.png"}})
        {
            juce::File out (juce::File::getCurrentWorkingDirectory().getChildFile (
                juce::String (argv[2]) + suffix));
            // juce::FileOutputStream appends to an existing file, so without the deletion a second
            // run would put its PNG behind the old bytes.
            out.deleteFile();
            juce::FileOutputStream stream (out);
            juce::PNGImageFormat().writeImageToStream (picture, stream);
        }
    }
    return 0;
}

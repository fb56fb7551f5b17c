#include "image/load/ImageLoader.h"

#include "image/acceptance/FileAcceptance.h"
#include "image/acceptance/PictureHeader.h"
#include "image/acceptance/RegularFile.h"
#include "image/decoders/BmpDecoder.h"
#include "image/decoders/GifDecoder.h"
#include "image/decoders/JpegOrientation.h"
#include "image/decoders/PngDecoder.h"
#include "image/decoders/ScaledJpegDecoder.h"
#include "image/geometry/FitGeometry.h"

namespace brevane
{

const std::array<FileSizeLimit, 5> ImageLoader::sizeLimits{{
    {"bmp", 536870912.0},
    {"jpg", 104857600.0},
    {"jpeg", 104857600.0},
    {"png", 67108864.0},
    {"gif", 7340032.0},
}};

ImageLoader::ImageLoader()
    : juce::Thread ("Image Load Thread")
    , pixelLimit (maxPicturePixels)
{
}

ImageLoader::~ImageLoader()
{
    // The framework's forced stop cancels the thread mid-decode, which is not safe here; a
    // decode is bounded by the size limits and the header checks, so wait for it instead.
    signalThreadShouldExit();
    waitForExit (-1);
}

void ImageLoader::setFile (const juce::String& path)
{
    filePath = path;
    extension = fileExtensionOf (path);
}

bool ImageLoader::isFileSizeAcceptable (const juce::String& path) const
{
    const auto fileExtension = fileExtensionOf (path);
    for (const auto& limit : sizeLimits)
    {
        if (fileExtension == limit.extension)
        {
            const auto size = juce::File (path).getSize(); // 0 when it cannot be read
            return static_cast<double> (size) <= limit.maxBytes;
        }
    }
    return false;
}

void ImageLoader::run()
{
    // Tells load() that the results are in place, whichever way the run ends.
    struct Finish
    {
        ~Finish() { event.signal(); }
        juce::WaitableEvent& event;
    } finish{runFinished};

    orientation = {};
    runFailure = PictureFailure::timedOut; // asked to stop before it decoded
    if (threadShouldExit())
        return;
    if (decodeHook)
        decodeHook();

    const juce::File file (filePath);
    PictureFailure why = PictureFailure::none;
    juce::Image picture;
    if (extension == "bmp")
    {
        // Read from the file as it is decoded: a bitmap may be 512 MiB.
        picture = loadBmpImage (
            file, [this] (int width, int height) { return reducedSize (width, height); }, &why,
            pixelLimit);
    }
    else
    {
        // Read a part at a time by the header checks, the decoder and the orientation reader in
        // turn: a file of up to 100 MiB is never held whole.
        juce::FileInputStream stream (file);
        if (stream.openedOk())
            picture = decodeStream (stream, why);
        else
            why = PictureFailure::unreadable;
    }
    finishRun (picture, why);
}

void ImageLoader::finishRun (juce::Image picture, PictureFailure why)
{
    // Whatever a decoder made of the file, a picture without area is no picture.
    if (picture.getWidth() <= 0 || picture.getHeight() <= 0)
    {
        picture = {};
        if (why == PictureFailure::none)
            why = PictureFailure::emptyPicture;
    }
    runFailure = why;
    image = picture;
}

juce::Image ImageLoader::decodeStream (juce::InputStream& stream, PictureFailure& why)
{
    if (extension == "bmp")
        return decodeBmp (
            stream, pixelLimit,
            [this] (int width, int height) { return reducedSize (width, height); }, &why);

    const auto start = stream.getPosition();
    auto picture = decodeByContent (stream, why);
    if (picture.isValid() && (extension == "jpg" || extension == "jpeg") &&
        stream.getTotalLength() - start > 16)
    {
        // The EXIF data comes first in a JPEG file, in the segments before the first scan;
        // they are read from the start of the file, never from more than its first MiB.
        juce::MemoryBlock front;
        stream.setPosition (start);
        stream.readIntoMemoryBlock (front, orientationBytes);
        orientation = readJpegOrientation (front.getData(), front.getSize());
    }
    return picture;
}

juce::Image ImageLoader::decodeByContent (juce::InputStream& stream, PictureFailure& why) const
{
    const auto start = stream.getPosition();
    const auto header = readPictureHeader (stream);
    why = headerFailureOf (header, pixelLimit);
    if (why != PictureFailure::none)
        return {};
    stream.setPosition (start);

    switch (header.kind)
    {
        case PictureKind::jpeg:
        {
            const auto fit = jpegFitFor (header.width, header.height);
            auto picture = decodeJpeg (stream, fit.x, fit.y, fitScaleStep);
            if (!picture.isValid())
                why = PictureFailure::corruptData;
            return picture;
        }
        case PictureKind::png:
            // Not the framework's PNG decoder: it crashes on a corrupt or truncated stream.
            return decodePng (stream, reducedSize (header.width, header.height), &why);
        case PictureKind::gif:
            // Not the framework's GIF decoder: it writes and reads outside its buffers on
            // hostile streams and leaves pixels unset on corrupt ones.
            return decodeGif (stream, reducedSize (header.width, header.height), &why, pixelLimit);
        case PictureKind::unknown:
            break;
    }
    why = PictureFailure::unknownKind;
    return {};
}

juce::Point<int> ImageLoader::reducedSize (int width, int height) const
{
    if (fitWidth <= 0 || fitHeight <= 0)
        return {};
    const juce::Point<int> size{width, height};
    const juce::Point<int> fit{fitWidth, fitHeight};
    auto reduced = reducedDecodeSize (width, height, fit.x, fit.y, fitScaleStep);
    if (framing.isDefault())
        return reduced;

    const auto framed = fitSizeFor (framing, size, fit);
    reduced = reducedDecodeSize (width, height, framed.x, framed.y, fitScaleStep);
    const double pixels = reduced == juce::Point<int>()
                              ? static_cast<double> (width) * height
                              : static_cast<double> (reduced.x) * reduced.y;
    if (pixels <= framedAveragedPixels)
        return reduced;
    if (static_cast<double> (width) * height <= framedWholePixels)
        return {};
    const auto capped = fitSizeFor (framing, size, fit, framedAveragedPixels / 4.0);
    return reducedDecodeSize (width, height, capped.x, capped.y, fitScaleStep);
}

juce::Point<int> ImageLoader::jpegFitFor (int width, int height) const
{
    if (fitWidth <= 0 || fitHeight <= 0)
        return {};
    return fitSizeFor (framing, {width, height}, {fitWidth, fitHeight}, framedJpegFitPixels);
}

namespace
{
/** A failed load, saying why in @p failure when that is given. */
LoadOutcome refuse (PictureFailure* failure, PictureFailure why)
{
    if (failure != nullptr)
        *failure = why;
    return LoadOutcome::openFailed;
}
} // namespace

std::optional<LoadOutcome> ImageLoader::prepareLoad (const juce::String& path,
                                                     PictureFailure* failure)
{
    // A load given up earlier may still be decoding; none starts before it has ended.
    if (isThreadRunning() && !waitUntilIdle (waitMs + graceMs))
        return refuse (failure, PictureFailure::timedOut);

    if (const auto why = regularFileFailure (path); why != PictureFailure::none)
        return refuse (failure, why);

    image = {}; // whatever a given-up load left is not wanted
    setFile (path);
    runFinished.reset();
    return std::nullopt;
}

LoadOutcome ImageLoader::load (const juce::String& path, PictureFailure* failure)
{
    if (const auto refused = prepareLoad (path, failure))
        return *refused;
    if (!startThread())
        return refuse (failure, PictureFailure::noMemory);

    if (!waitForRun (waitMs))
    {
        signalThreadShouldExit();
        if (!waitForRun (graceMs))
            return refuse (failure, PictureFailure::timedOut); // the thread finishes on its own
    }
    return outcomeOfRun (failure);
}

LoadOutcome ImageLoader::loadOnCallingThread (const juce::String& path, PictureFailure* failure)
{
    if (const auto refused = prepareLoad (path, failure))
        return *refused;
    run();
    return outcomeOfRun (failure);
}

LoadOutcome ImageLoader::outcomeOfRun (PictureFailure* failure) const
{
    if (image.isValid())
        return LoadOutcome::ok;
    return refuse (failure, runFailure);
}

LoadOutcome ImageLoader::loadFromMemory (const void* data, std::size_t size,
                                         const juce::String& fileExtension, PictureFailure* failure)
{
    filePath = {};
    extension = fileExtension;
    orientation = {};
    image = {};
    auto why = PictureFailure::none;
    juce::MemoryInputStream stream (data, size, false);
    auto picture = decodeStream (stream, why);
    finishRun (picture, why);
    return outcomeOfRun (failure);
}

void ImageLoader::setPixelLimit (std::int64_t pixels)
{
    pixelLimit = pixels;
}

void ImageLoader::setFitSize (int width, int height, float scaleStep)
{
    fitWidth = juce::jmax (0, width);
    fitHeight = juce::jmax (0, height);
    fitScaleStep = scaleStep;
}

void ImageLoader::setFraming (const Framing& newFraming)
{
    framing = newFraming;
}

void ImageLoader::setWaits (int newWaitMs, int newGraceMs)
{
    waitMs = newWaitMs;
    graceMs = newGraceMs;
}

bool ImageLoader::waitForRun (int milliseconds)
{
    if (threadWait)
        return threadWait (milliseconds);
    // The run's own signal, rather than the framework's wait, which polls every 2 ms.
    return runFinished.wait (milliseconds);
}

bool ImageLoader::waitUntilIdle (int milliseconds)
{
    return threadWait ? threadWait (milliseconds) : waitForExit (milliseconds);
}

bool ImageLoader::waitForExit (int milliseconds)
{
    // Once the run has signalled, the thread is gone within microseconds: spin briefly before
    // the framework's polling wait.
    if (runFinished.wait (0))
        for (int spins = 0; spins < 1000 && isThreadRunning(); ++spins)
            juce::Thread::yield();
    return waitForThreadToExit (milliseconds);
}

void ImageLoader::setThreadWait (ThreadWait wait)
{
    threadWait = std::move (wait);
}

void ImageLoader::setDecodeHook (std::function<void()> hook)
{
    decodeHook = std::move (hook);
}

} // namespace brevane

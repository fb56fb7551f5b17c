#include "image/ImageLoader.h"

#include <sys/stat.h>

#include "image/BmpDecoder.h"
#include "image/FileAcceptance.h"
#include "image/FitGeometry.h"
#include "image/GifDecoder.h"
#include "image/JpegOrientation.h"
#include "image/PictureHeader.h"
#include "image/PngDecoder.h"
#include "image/ScaledJpegDecoder.h"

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
    if (threadShouldExit())
        return;
    if (decodeHook)
        decodeHook();

    const juce::File file (filePath);
    juce::Image picture;
    if (extension == "bmp")
    {
        picture = loadBmpImage (file, [this] (int width, int height)
                                { return reducedSize (width, height); });
    }
    else if (extension == "jpg" || extension == "jpeg")
    {
        picture = loadJpegWithOrientation (file);
    }
    else
    {
        juce::MemoryBlock bytes;
        if (file.loadFileAsData (bytes))
            picture = decodeByContent (bytes.getData(), bytes.getSize());
    }

    // Whatever a decoder made of the file, a picture without area is no picture.
    if (picture.getWidth() <= 0 || picture.getHeight() <= 0)
        picture = {};
    image = picture;
}

juce::Image ImageLoader::loadJpegWithOrientation (const juce::File& file)
{
    // One read serves the header checks, the decoder and the orientation reader.
    juce::FileInputStream stream (file);
    if (!stream.openedOk())
        return {};

    juce::MemoryBlock bytes;
    stream.readIntoMemoryBlock (bytes);
    auto picture = decodeByContent (bytes.getData(), bytes.getSize());
    if (picture.isValid() && bytes.getSize() > 16)
        orientation = readJpegOrientation (bytes.getData(), bytes.getSize());
    return picture;
}

juce::Image ImageLoader::decodeByContent (const void* data, std::size_t size) const
{
    const auto* bytes = static_cast<const std::uint8_t*> (data);
    const auto header = readPictureHeader (bytes, size);
    if (!isPictureHeaderAcceptable (header))
        return {};

    switch (header.kind)
    {
        case PictureKind::jpeg:
        {
            const bool fitting = fitWidth > 0 && fitHeight > 0;
            auto picture = fitting ? decodeJpeg (bytes, size, fitWidth, fitHeight, fitScaleStep)
                                   : decodeJpeg (bytes, size, 0, 0, fitScaleStep);
            if (picture.isValid() || !isDecodableJpeg (bytes, size))
                return picture;
            // A CMYK picture, vouched for. The JPEG reader itself, not the search by content.
            juce::MemoryInputStream stream (data, size, false);
            return juce::JPEGImageFormat().decodeImage (stream);
        }
        case PictureKind::png:
            // Not the framework's PNG decoder: it crashes on a corrupt or truncated stream.
            return decodePng (bytes, size, reducedSize (header.width, header.height));
        case PictureKind::gif:
            // Not the framework's GIF decoder: it writes and reads outside its buffers on
            // hostile streams and leaves pixels unset on corrupt ones.
            return decodeGif (bytes, size, reducedSize (header.width, header.height));
        case PictureKind::unknown:
            break;
    }
    return {};
}

juce::Point<int> ImageLoader::reducedSize (int width, int height) const
{
    if (fitWidth <= 0 || fitHeight <= 0)
        return {};
    return reducedDecodeSize (width, height, fitWidth, fitHeight, fitScaleStep);
}

namespace
{
// Only a regular file can be read to its end: a pipe or a device would hold the loader thread
// for ever, and with it the tool's shutdown.
bool isRegularFile (const juce::String& path)
{
    struct stat info
    {
    };
    return stat (path.toRawUTF8(), &info) == 0 && S_ISREG (info.st_mode);
}
} // namespace

std::optional<LoadOutcome> ImageLoader::prepareLoad (const juce::String& path)
{
    // A load given up earlier may still be decoding; none starts before it has ended.
    if (isThreadRunning() && !waitUntilIdle (waitMs + graceMs))
        return LoadOutcome::openFailed;

    if (!isRegularFile (path))
        return LoadOutcome::openFailed;

    image = {}; // whatever a given-up load left is not wanted
    setFile (path);
    runFinished.reset();
    return std::nullopt;
}

LoadOutcome ImageLoader::load (const juce::String& path)
{
    if (const auto refused = prepareLoad (path))
        return *refused;
    if (!startThread())
        return LoadOutcome::openFailed;

    if (!waitForRun (waitMs))
    {
        signalThreadShouldExit();
        if (!waitForRun (graceMs))
            return LoadOutcome::openFailed; // given up: the thread finishes on its own
    }
    return image.isValid() ? LoadOutcome::ok : LoadOutcome::openFailed;
}

LoadOutcome ImageLoader::loadOnCallingThread (const juce::String& path)
{
    if (const auto refused = prepareLoad (path))
        return *refused;
    run();
    return image.isValid() ? LoadOutcome::ok : LoadOutcome::openFailed;
}

void ImageLoader::setFitSize (int width, int height, float scaleStep)
{
    fitWidth = juce::jmax (0, width);
    fitHeight = juce::jmax (0, height);
    fitScaleStep = scaleStep;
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

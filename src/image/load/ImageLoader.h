#pragma once

#include "image/acceptance/PictureFailure.h"
#include "image/decoders/ImageOrientation.h"
#include "image/geometry/FitGeometry.h"
#include "image/geometry/Framing.h"

#include <juce_graphics/juce_graphics.h>

#include <array>
#include <functional>
#include <optional>

namespace brevane
{

/** The largest accepted file size for one extension. */
struct FileSizeLimit
{
    const char* extension;
    double maxBytes;
};

/** How one load ended. */
enum class LoadOutcome
{
    ok,                // image, extension and orientation hold the new picture
    unsupportedFormat, // the name has none of the supported extensions
    tooLarge,          // the file is larger than the limit of its extension, or has no limit
    openFailed, // the file cannot be opened or decoded, is refused, or the load took too long
};

/** Reads one picture file into a framework picture on a thread of its own ("Image Load
    Thread"). One object serves every load in turn.

    The thread cannot be stopped safely while it decodes, so a load that outlives its waits is
    given up: it counts as failed, the thread finishes on its own, its result is thrown away,
    and the next load waits until the thread is idle again. */
class ImageLoader final : public juce::Thread
{
public:
    static constexpr int loadWaitMs = 20000;
    static constexpr int stopGraceMs = 1000;

    /** What a framed picture may cost its decoder (the default framing's reduction is far
        below them), so that brevane-cli stays within 64 MiB at any zoom; a picture beyond them
        shows somewhat less than its finest detail at the highest zooms:
        - a JPEG, reduced in the DCT domain to a few times its fit size's pixels (3 bytes each),
          gets a fit size of at most framedJpegFitPixels;
        - any other picture is decoded whole (at most 4 bytes a pixel) when it has at most
          framedWholePixels, or else reduced row by row to at most framedAveragedPixels, since
          the averaging keeps the sums of every reduced pixel (32 bytes each) when rows come in
          any order. */
    static constexpr double framedJpegFitPixels = 2.0 * 1024 * 1024;
    static constexpr double framedWholePixels = 12.0 * 1024 * 1024;
    static constexpr double framedAveragedPixels = 1024.0 * 1024;

    /** The part of a JPEG file from its start in which its orientation is looked for. */
    static constexpr int orientationBytes = 1 << 20;

    //==============================================================================
    ImageLoader();

    /** Asks a running load to stop and waits until the thread has ended. */
    ~ImageLoader() override;

    //==============================================================================
    /** Sets filePath and extension. Only while the thread is not running. */
    void setFile (const juce::String& path);

    /** Returns true when the file at @p path is not larger than the limit of its extension;
        false for an extension without a limit. A size that cannot be read counts as 0. */
    bool isFileSizeAcceptable (const juce::String& path) const;

    /** The thread body: decodes filePath into image and orientation, or notes why it gives no
        picture. */
    void run() override;

    //==============================================================================
    /** Decodes one file, called on the message thread once the file has been accepted
        (loadPictureFile): start of the loader thread, wait (loadWaitMs, then stopGraceMs after a
        stop request), result. On ok, image, extension and orientation hold the new picture; on
        any other outcome they must not be read (a given-up load still owns them), and
        @p failure, when given, says why. */
    LoadOutcome load (const juce::String& path, PictureFailure* failure = nullptr);

    /** The same load on the calling thread, without the loader thread and its waits, for a
        caller that has nothing else to serve and bounds the time itself (the command-line
        tool). It saves starting a thread, which a busy machine can put off by a scheduler turn
        (about 20 ms measured). Waits for a given-up load first, like load(). */
    LoadOutcome loadOnCallingThread (const juce::String& path, PictureFailure* failure = nullptr);

    /** Lets the loader reduce a large picture while it decodes it, enough for a fit into
        @p width x @p height (the largest of the fits that follow: the device picture and the
        preview): a JPEG at reduced scale in the DCT domain, a PNG, GIF or BMP averaged row by
        row, so that the memory a load takes follows the fit, not the picture. The
        picture then carries its full size (fullSizeOf), so fitting and placing are unchanged.
        0 x 0, the default, always decodes the whole picture. Only while the thread is not
        running. */
    void setFitSize (int width, int height, float scaleStep = pictureScaleStep);

    /** Lets the loader reduce a picture only as far as @p framing, sampled into the fit size,
        still finds the detail that the whole picture has there (fitSizeFor): the more it
        zooms, the less it reduces. The default framing reduces as the fit size alone does. Only
        while the thread is not running. */
    void setFraming (const Framing& framing);

    /** Decodes a file's bytes held in memory as run() decodes the file they come from, for a
        file named with @p extension, on the calling thread: for callers that hold the bytes
        already (the fuzz target). On ok, image, extension and orientation hold the new picture;
        otherwise @p failure, when given, says why. Only while the thread is not running. */
    LoadOutcome loadFromMemory (const void* data, std::size_t size, const juce::String& extension,
                                PictureFailure* failure = nullptr);

    /** Replaces the largest number of pixels a picture may have (maxPicturePixels), for the
        fuzz target, where a smaller limit takes the same code in a fraction of the time. Only
        while the thread is not running. */
    void setPixelLimit (std::int64_t pixels);

    /** Replaces the two waits of load(), for tests. */
    void setWaits (int waitMs, int graceMs);

    /** How load() waits for a run to end: returns true when it ended within the given
        milliseconds. By default the run's own signal, and the framework's waitForThreadToExit
        before a new run; tests replace both to decide deterministically when a wait runs out. */
    using ThreadWait = std::function<bool (int milliseconds)>;
    void setThreadWait (ThreadWait wait);

    /** A function that the thread calls before it decodes, for tests that need to hold a
        decode. Only while the thread is not running. */
    void setDecodeHook (std::function<void()> hook);

    //==============================================================================
    juce::String filePath;
    juce::String extension;
    juce::Image image;
    ImageOrientation orientation;
    static const std::array<FileSizeLimit, 5> sizeLimits;

private:
    /** The checks and resets that start every load: an outcome when the load ends there,
        nothing when it may go on. */
    std::optional<LoadOutcome> prepareLoad (const juce::String& path, PictureFailure* failure);

    /** The outcome of a run that has ended. */
    LoadOutcome outcomeOfRun (PictureFailure* failure) const;

    /** Decodes the file read from @p stream (named with extension): a bitmap for "bmp", by its
        content otherwise, and reads a JPEG file's orientation. An empty picture, and why in
        @p failure, when the header is refused or the decoder fails. */
    juce::Image decodeStream (juce::InputStream& stream, PictureFailure& failure);

    /** Decodes the picture read from @p stream by its content; an empty picture, and why in
        @p failure, when the header is refused or the decoder fails. */
    juce::Image decodeByContent (juce::InputStream& stream, PictureFailure& failure) const;

    /** Keeps the outcome of a run: @p picture as image, or why there is none. */
    void finishRun (juce::Image picture, PictureFailure why);

    /** The size to which a decoder may reduce a @p width x @p height picture for the fit size;
        0 x 0 for the whole picture. */
    juce::Point<int> reducedSize (int width, int height) const;

    /** The fit size a JPEG decoder is given for a @p width x @p height picture: the fit size
        for the framing. */
    juce::Point<int> jpegFitFor (int width, int height) const;
    bool waitForRun (int milliseconds);
    bool waitUntilIdle (int milliseconds);
    bool waitForExit (int milliseconds);

    int waitMs = loadWaitMs;
    int graceMs = stopGraceMs;
    int fitWidth = 0;
    int fitHeight = 0;
    std::int64_t pixelLimit;
    float fitScaleStep = pictureScaleStep;
    Framing framing;
    std::function<void()> decodeHook;
    ThreadWait threadWait; // empty: the default waits
    juce::WaitableEvent runFinished{true};
    PictureFailure runFailure = PictureFailure::none; // the run's, read as image is

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ImageLoader)
};

} // namespace brevane

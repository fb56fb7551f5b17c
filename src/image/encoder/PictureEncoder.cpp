#include "image/encoder/PictureEncoder.h"

#include "image/geometry/FitGeometry.h"
#include "image/geometry/FramedRenderer.h"
#include "image/geometry/PictureSize.h"
#include "image/geometry/Resampler.h"

#include <algorithm>
#include <cmath>

namespace brevane
{
namespace
{
/** Any other turn, drawn through the framework's transform into the smallest whole-pixel
    rectangle that holds the turned canvas. */
juce::Image turnedByTransform (const juce::Image& canvas, float rotation, bool mirrored)
{
    const auto w = static_cast<float> (canvas.getWidth());
    const auto h = static_cast<float> (canvas.getHeight());
    const float angle = rotation * 0.017453292f;
    auto transform = juce::AffineTransform::rotation (angle, w / 2.0f, h / 2.0f);
    if (mirrored)
        transform = transform.followedBy (juce::AffineTransform (-1.0f, 0.0f, w, 0.0f, 1.0f, 0.0f));

    auto bounds = juce::Rectangle<float> (0.0f, 0.0f, w, h).transformedBy (transform);
    const auto whole = bounds.getSmallestIntegerContainer();
    juce::Image result (canvas.getFormat(), whole.getWidth(), whole.getHeight(), true);
    juce::Graphics g (result);
    g.drawImageTransformed (canvas,
                            transform.translated (static_cast<float> (-whole.getX()),
                                                  static_cast<float> (-whole.getY())),
                            false);
    return result;
}

juce::Image turned (const juce::Image& canvas, float rotation, bool mirrored)
{
    for (int quarterTurns = 0; quarterTurns < 4; ++quarterTurns)
        if (rotation == static_cast<float> (quarterTurns * 90))
            return turnedByQuarters (canvas, {quarterTurns, mirrored});
    return turnedByTransform (canvas, rotation, mirrored);
}

/** The picture brought down the plan's steps to its fitted size. A picture decoded at reduced
    scale joins the chain at the first step it is not smaller than. Far above the fitted size,
    the steps down to about twice that size are taken in one area-averaging pass: the small
    steps exist because a two-tap filter aliases at larger ratios, which averaging does not, and
    one pass reads the large picture once. The last steps are the framework's filter as before. */
juce::Image shrunk (const juce::Image& source, const ShrinkPlan& plan)
{
    auto picture = source;
    auto step =
        std::find_if (plan.steps.begin(), plan.steps.end(),
                      [&picture] (juce::Point<int> size)
                      { return size.x <= picture.getWidth() && size.y <= picture.getHeight(); });
    const auto join = firstStepWithinTwiceFit (plan);
    if (step < join && join != plan.steps.end())
    {
        picture = areaAveraged (picture, join->x, join->y);
        step = join + 1;
    }
    for (; step != plan.steps.end(); ++step)
        picture = resampled (picture, step->x, step->y); // the previous step is released here
    return resampled (picture, plan.fittedWidth, plan.fittedHeight);
}
} // namespace

bool usesOrientation (const juce::String& extension)
{
    return extension == "jpg" || extension == "jpeg";
}

namespace
{
/** The fitted picture of @p plan placed on a @p width x @p height canvas of @p format (black
    for RGB, transparent for ARGB), then turned when the file carries an orientation. */
juce::Image placed (const juce::Image& fitted, const ShrinkPlan& plan, int width, int height,
                    juce::Image::PixelFormat format, const juce::String& extension, float rotation,
                    bool mirrored)
{
    juce::Image canvas (format, width, height, true);
    if (format == juce::Image::RGB)
        canvas.clear (canvas.getBounds(), juce::Colours::black);

    if (fitted.isValid())
    {
        juce::Graphics g (canvas);
        g.drawImageTransformed (fitted,
                                juce::AffineTransform::translation (static_cast<float> (plan.x),
                                                                    static_cast<float> (plan.y)),
                                false);
    }

    if (!usesOrientation (extension))
        return canvas;
    return turned (canvas, rotation, mirrored);
}

ShrinkPlan planFor (const juce::Image& source, int width, int height, float scaleStep)
{
    const auto fullSize = fullSizeOf (source);
    return planShrink (fullSize.x, fullSize.y, width, height, scaleStep);
}

juce::Image fittedPicture (const juce::Image& source, const ShrinkPlan& plan)
{
    return plan.fittedWidth > 0 && plan.fittedHeight > 0 ? shrunk (source, plan) : juce::Image();
}
} // namespace

juce::Image renderPicture (const juce::Image& source, int width, int height,
                           juce::Image::PixelFormat format, const juce::String& extension,
                           float rotation, bool mirrored, float scaleStep)
{
    if (!source.isValid() || width <= 0 || height <= 0)
        return {};

    const auto plan = planFor (source, width, height, scaleStep);
    return placed (fittedPicture (source, plan), plan, width, height, format, extension, rotation,
                   mirrored);
}

RenderedPictures renderPreviewAndDevicePicture (const juce::Image& source,
                                                juce::Point<int> previewSize,
                                                juce::Point<int> deviceSize,
                                                const juce::String& extension, float rotation,
                                                bool mirrored, float scaleStep)
{
    RenderedPictures pictures;
    if (!source.isValid())
        return pictures;

    // The view and the display are the same size, so one fitting serves both.
    const auto devicePlan = planFor (source, deviceSize.x, deviceSize.y, scaleStep);
    const auto previewPlan = planFor (source, previewSize.x, previewSize.y, scaleStep);
    const auto deviceFitted = fittedPicture (source, devicePlan);
    const auto previewFitted =
        previewSize == deviceSize ? deviceFitted : fittedPicture (source, previewPlan);

    if (deviceSize.x > 0 && deviceSize.y > 0)
        pictures.device = placed (deviceFitted, devicePlan, deviceSize.x, deviceSize.y,
                                  juce::Image::RGB, extension, rotation, mirrored);
    if (previewSize.x > 0 && previewSize.y > 0)
        pictures.preview = placed (previewFitted, previewPlan, previewSize.x, previewSize.y,
                                   juce::Image::ARGB, extension, rotation, mirrored);
    return pictures;
}

juce::Image makePreviewPicture (const juce::Image& source, int viewWidth, int viewHeight,
                                const juce::String& extension, float rotation, bool mirrored,
                                float scaleStep)
{
    auto preview = renderPicture (source, viewWidth, viewHeight, juce::Image::ARGB, extension,
                                  rotation, mirrored, scaleStep);
    return preview.isValid() ? preview.createCopy() : preview;
}

juce::MemoryBlock encodeDeviceJpeg (const juce::Image& picture, std::size_t capacity)
{
    auto encode = [&picture] (int quality)
    {
        juce::JPEGImageFormat writer;
        writer.setQuality (static_cast<float> (quality) / 100.0f);
        juce::MemoryOutputStream out;
        writer.writeImageToStream (picture, out);
        return out.getMemoryBlock();
    };

    auto best = encode (100);
    if (best.getSize() <= capacity)
        return best;

    // The writer takes whole percent steps; the size grows with the quality, so the highest
    // quality that fits is found by halving the range.
    best.reset();
    int low = 0;   // highest quality known to fit, once best holds it
    int high = 99; // qualities above high are known not to fit
    bool found = false;
    while (low <= high)
    {
        const int quality = (low + high) / 2;
        auto bytes = encode (quality);
        if (bytes.getSize() <= capacity)
        {
            best = std::move (bytes);
            found = true;
            low = quality + 1;
        }
        else
        {
            high = quality - 1;
        }
    }
    return found ? best : juce::MemoryBlock();
}

} // namespace brevane

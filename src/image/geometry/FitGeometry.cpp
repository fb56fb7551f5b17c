#include "image/geometry/FitGeometry.h"

#include <algorithm>

namespace brevane
{
namespace
{
// Each product and quotient is rounded to single precision before the fraction is dropped;
// volatile keeps a compiler from carrying a wider intermediate into the truncation.
int truncatedProduct (int value, float factor)
{
    volatile float product = static_cast<float> (value) * factor;
    return static_cast<int> (product);
}

} // namespace

ShrinkPlan planShrink (int sourceWidth, int sourceHeight, int targetWidth, int targetHeight,
                       float scaleStep)
{
    ShrinkPlan plan;
    if (sourceWidth <= 0 || sourceHeight <= 0 || targetWidth <= 0 || targetHeight <= 0)
        return plan;

    volatile float rw = static_cast<float> (targetWidth) / static_cast<float> (sourceWidth);
    volatile float rh = static_cast<float> (targetHeight) / static_cast<float> (sourceHeight);
    if (rh > rw)
    {
        plan.fittedWidth = targetWidth;
        plan.fittedHeight = truncatedProduct (sourceHeight, rw);
        plan.y = (targetHeight - plan.fittedHeight) / 2;
    }
    else
    {
        plan.fittedWidth = truncatedProduct (sourceWidth, rh);
        plan.fittedHeight = targetHeight;
        plan.x = (targetWidth - plan.fittedWidth) / 2;
    }

    // A fitted picture without area leaves the background alone; its steps would be pictures
    // without area as well.
    if (plan.fittedWidth <= 0 || plan.fittedHeight <= 0)
        return plan;

    // A side that has come down to one pixel stays one while the other goes on shrinking: a
    // very narrow or very flat picture would otherwise reach a step without area, which no
    // rescale can make, and lose the rest of its steps and the picture.
    int w = sourceWidth;
    int h = sourceHeight;
    for (;;)
    {
        const int nextWidth = std::max (1, truncatedProduct (w, scaleStep));
        const int nextHeight = std::max (1, truncatedProduct (h, scaleStep));
        if (nextWidth <= plan.fittedWidth && nextHeight <= plan.fittedHeight)
            break;
        plan.steps.push_back ({nextWidth, nextHeight});
        w = nextWidth;
        h = nextHeight;
    }
    return plan;
}

juce::Point<int> reducedDecodeSize (int sourceWidth, int sourceHeight, int targetWidth,
                                    int targetHeight, float scaleStep)
{
    const auto plan = planShrink (sourceWidth, sourceHeight, targetWidth, targetHeight, scaleStep);
    const auto join = firstStepWithinTwiceFit (plan);
    if (join == plan.steps.begin() || join == plan.steps.end())
        return {};
    return *join;
}

std::vector<juce::Point<int>>::const_iterator firstStepWithinTwiceFit (const ShrinkPlan& plan)
{
    return std::find_if (plan.steps.begin(), plan.steps.end(),
                         [&plan] (juce::Point<int> size) {
                             return size.x <= 2 * plan.fittedWidth &&
                                    size.y <= 2 * plan.fittedHeight;
                         });
}

int jpegScaleEighthsFor (int width, int height, int fitWidth, int fitHeight, float scaleStep)
{
    const auto plan = planShrink (width, height, fitWidth, fitHeight, scaleStep);
    if (plan.fittedWidth <= 0 || plan.fittedHeight <= 0)
        return 1;

    for (int eighths = 1; eighths < 8; ++eighths)
    {
        const auto scaledWidth = (static_cast<long long> (width) * eighths + 7) / 8;
        const auto scaledHeight = (static_cast<long long> (height) * eighths + 7) / 8;
        if (scaledWidth >= 2LL * plan.fittedWidth && scaledHeight >= 2LL * plan.fittedHeight)
            return eighths;
    }
    return 8;
}

} // namespace brevane

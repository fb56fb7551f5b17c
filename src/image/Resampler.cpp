/*
 * Resizes a picture by handing it to the framework's high-quality rescaling.
 */
#include "image/Resampler.h"

namespace brevane
{

juce::Image resampled (const juce::Image& source, int newWidth, int newHeight)
{
    return source.rescaled (newWidth, newHeight, juce::Graphics::highResamplingQuality);
}

} // namespace brevane

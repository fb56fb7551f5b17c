#include "ui/Logo.h"

#include <BrevaneAssets.h>

namespace brevane
{

juce::Image logoImage()
{
    return juce::ImageCache::getFromMemory (BrevaneAssets::logo_png, BrevaneAssets::logo_pngSize);
}

} // namespace brevane

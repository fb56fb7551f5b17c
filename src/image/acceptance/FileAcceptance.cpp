/*
 * Accepts or refuses a picture file by its path's extension alone, matched against one fixed list.
 */
#include "image/acceptance/FileAcceptance.h"

namespace brevane
{

juce::String fileExtensionOf (const juce::String& path)
{
    const auto lower = path.toLowerCase();
    // "Photo.JPG" gives "jpg"; "notes." gives the empty text, as nothing follows the dot.
    const auto dot = lower.lastIndexOfChar ('.');
    return dot < 0 ? juce::String() : lower.substring (dot + 1);
}

const juce::StringArray& supportedExtensions()
{
    static const juce::StringArray extensions{"jpg", "jpeg", "png", "gif", "bmp"};
    return extensions;
}

bool isSupportedImageFile (const juce::String& path)
{
    // Exact, case-sensitive comparison: fileExtensionOf has already lower-cased the path.
    return supportedExtensions().contains (fileExtensionOf (path), false);
}

} // namespace brevane

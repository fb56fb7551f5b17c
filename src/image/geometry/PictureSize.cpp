/*
 * Stores facts about a picture's file as named properties on the image itself, so they travel with
 * it from the decoder to the code that fits and places it. Setters do nothing on an invalid
 * picture, and readers then answer an empty size or false.
 */
#include "image/geometry/PictureSize.h"

namespace brevane
{
namespace
{
const juce::Identifier fullWidthKey{"brevaneFullWidth"};
const juce::Identifier fullHeightKey{"brevaneFullHeight"};
const juce::Identifier endedEarlyKey{"brevaneEndedEarly"};
} // namespace

juce::Point<int> fullSizeOf (const juce::Image& picture)
{
    if (!picture.isValid())
        return {};

    const auto* properties = picture.getProperties();
    const auto* width = properties->getVarPointer (fullWidthKey);
    const auto* height = properties->getVarPointer (fullHeightKey);
    // Both sides must have been recorded; with either one lacking, the picture counts as decoded
    // whole and its own size is the answer.
    if (width == nullptr || height == nullptr)
        return {picture.getWidth(), picture.getHeight()};
    return {static_cast<int> (*width), static_cast<int> (*height)};
}

void setFullSize (juce::Image& picture, juce::Point<int> fullSize)
{
    if (!picture.isValid())
        return;

    auto* properties = picture.getProperties();
    properties->set (fullWidthKey, fullSize.x);
    properties->set (fullHeightKey, fullSize.y);
}

void markEndedEarly (juce::Image& picture)
{
    if (picture.isValid())
        picture.getProperties()->set (endedEarlyKey, true);
}

bool endedEarly (const juce::Image& picture)
{
    return picture.isValid() && picture.getProperties()->contains (endedEarlyKey);
}

} // namespace brevane

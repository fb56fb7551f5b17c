#pragma once

#include <juce_graphics/juce_graphics.h>

namespace brevane
{

/** The size of the picture in the file, which a picture decoded at reduced scale carries in
    its properties so that fitting and placing are computed exactly as for the full picture.
    Returns the picture's own size when it was decoded whole. */
juce::Point<int> fullSizeOf (const juce::Image& picture);

/** Records in @p picture's properties that it stands for a picture of @p fullSize. */
void setFullSize (juce::Image& picture, juce::Point<int> fullSize);

} // namespace brevane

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

/** Records in @p picture's properties that its file ended before its pixel data did: the
    decoder filled in what was missing, and the user is told (endedEarly). */
void markEndedEarly (juce::Image& picture);

/** Whether the file of @p picture ended before its pixel data did (markEndedEarly). */
bool endedEarly (const juce::Image& picture);

} // namespace brevane

#pragma once

#include "image/acceptance/PictureFailure.h"

#include <juce_core/juce_core.h>

namespace brevane
{

/** Nothing (PictureFailure::none) when @p path names a regular file, which can be read to its
    end; notAFile for a folder, a pipe or a device, which could hold the loader thread for ever,
    and with it the tool's shutdown; unreadable when there is nothing at @p path. */
PictureFailure regularFileFailure (const juce::String& path);

} // namespace brevane

#pragma once

#include <juce_core/juce_core.h>

namespace brevane
{

/** The kind of a file as this tool recognises it: the text after the last "." of the whole
    lower-cased path (folder names included), or the empty text when the path has no ".". */
juce::String fileExtensionOf (const juce::String& path);

/** The extensions of the picture files the tool accepts, lower case: jpg, jpeg, png, gif, bmp.
    Built once, on first use. */
const juce::StringArray& supportedExtensions();

/** Returns true when the extension of @p path is one of supportedExtensions(). Looks at the
    name only; the file is not opened. */
bool isSupportedImageFile (const juce::String& path);

} // namespace brevane

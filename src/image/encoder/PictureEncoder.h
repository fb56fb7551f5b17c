#pragma once

#include "image/geometry/FitGeometry.h"

#include <juce_graphics/juce_graphics.h>

#include <cstddef>

namespace brevane
{

/** Returns true when a picture loaded from a file with @p extension is turned by its recorded
    orientation: only JPEG files carry one. */
bool usesOrientation (const juce::String& extension);

/** Fits @p source into a @p width x @p height canvas of @p format (black for RGB, transparent
    for ARGB), centred, then turns and mirrors it when @p extension is jpg or jpeg. The fit is
    computed from the source's full size (fullSizeOf), so a picture decoded at reduced scale
    lands exactly where the whole one would. A quarter or half turn is exact: the result is
    height x width or width x height. Returns an empty picture for an empty source. */
juce::Image renderPicture (const juce::Image& source, int width, int height,
                           juce::Image::PixelFormat format, const juce::String& extension,
                           float rotation, bool mirrored, float scaleStep);

/** The two pictures a loaded file becomes: the preview as the window shows it (ARGB, transparent
    bands) and the device picture (RGB, black bands), both fitted and turned alike. */
struct RenderedPictures
{
    juce::Image preview;
    juce::Image device;
};

/** renderPicture for the preview (@p previewSize, ARGB) and the device picture (@p deviceSize,
    RGB) at once, shrinking @p source only once when the two sizes are the same. A size without
    area gives an empty picture; so does an empty source. */
RenderedPictures renderPreviewAndDevicePicture (const juce::Image& source,
                                                juce::Point<int> previewSize,
                                                juce::Point<int> deviceSize,
                                                const juce::String& extension, float rotation,
                                                bool mirrored, float scaleStep);

/** The preview of @p source as the window shows it: the device picture's fitting and turning
    on a transparent ARGB canvas of the view's size. Returns a picture with its own pixels, or
    an empty picture when @p source is empty. */
juce::Image makePreviewPicture (const juce::Image& source, int viewWidth, int viewHeight,
                                const juce::String& extension, float rotation, bool mirrored,
                                float scaleStep);

/** Writes @p picture as a JPEG with the framework's writer at quality 1.0; when that is larger
    than @p capacity bytes, at the highest quality whose JPEG fits. Returns the bytes, or an
    empty block when not even the lowest quality fits. */
juce::MemoryBlock encodeDeviceJpeg (const juce::Image& picture, std::size_t capacity);

} // namespace brevane

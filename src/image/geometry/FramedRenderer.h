#pragma once

#include "image/geometry/Framing.h"

#include <juce_graphics/juce_graphics.h>

#include <vector>

namespace brevane
{

/** @p picture turned by whole quarters and flipped: a pure permutation of its pixels, so nothing
    is resampled and the size is exact. @p picture itself for no turn. */
juce::Image turnedByQuarters (const juce::Image& picture, QuarterTurn turn);

/** The visible square of @p framing in @p source (decoded, perhaps at reduced scale: the square
    is found on its full size, fullSizeOf), made upright by @p orientation (the recorded one, or
    none for a file that records none) and sampled into a @p size picture of @p format by area
    averaging at any ratio: every pixel the mean of the part of the picture it covers, what lies
    outside the picture counting as background (black for RGB, transparent for ARGB). Returns an
    empty picture for an empty source or a size without area. */
juce::Image renderFramed (const juce::Image& source, ImageOrientation orientation,
                          const Framing& framing, juce::Point<int> size,
                          juce::Image::PixelFormat format);

/** A decoded picture kept for previews of any framing, fast enough to follow the hand: the
    picture and copies of it halved again and again, made once, so that each preview is sampled
    from the smallest copy that still holds the detail its zoom needs (at least two of its
    pixels per screen pixel), in about the same time at any zoom. The device picture is never
    made from it, but from the source itself (loadPictureFile with the framing). */
class FramingPreview
{
public:
    /** The framing whose decode holds the detail that every other needs, a fill at the highest
        zoom: a load of the file with it and with decodedPicture gives the picture to make the
        preview source from, within the loader's budget for a framed picture. */
    static Framing sourceFraming();

    FramingPreview() = default;

    /** Keeps @p picture (shared, not copied) and makes its reduced copies for previews of
        @p previewSize pixels. @p orientation is the one the picture is made upright by (none
        for a file that records none). */
    FramingPreview (const juce::Image& picture, ImageOrientation orientation,
                    juce::Point<int> previewSize);

    bool isValid() const noexcept { return !levels.empty(); }

    /** The picture's size after the recorded orientation and @p framing's turn: what the framing
        steps (zoomedAbout and the others) work on. */
    juce::Point<int> framedSize (const Framing& framing) const noexcept;

    /** The preview of @p framing: ARGB on a transparent background, of the preview size. */
    juce::Image render (const Framing& framing) const;

    /** How many pictures it keeps, the whole one first; for the benchmark. */
    const std::vector<juce::Image>& copies() const noexcept { return levels; }

private:
    std::vector<juce::Image> levels;
    juce::Point<int> fullSize;
    juce::Point<int> previewSize;
    ImageOrientation orientation;
};

} // namespace brevane

#pragma once

#include "image/decoders/ImageOrientation.h"

#include <juce_graphics/juce_graphics.h>

#include <limits>

namespace brevane
{

/** What part of the picture the controller shows, and which way up. The picture is first made
    upright by its recorded orientation, then turned clockwise by turn, then flipped left-right
    when mirror is set; every other value works on that framed picture. The default is the whole
    picture fitted, as a picture always was before a framing could be chosen. */
struct Framing
{
    static constexpr double minZoom = 1.0;
    static constexpr double maxZoom = 32.0;
    static constexpr double zoomStep = 1.25; // one wheel notch or one + key

    bool fill = false;     // cover the square (cutting the overhang) instead of fitting whole
    double zoom = minZoom; // the visible square's side is the base side divided by it
    juce::Point<double> centre{0.5, 0.5}; // shown at the screen's centre, in fractions of the
                                          // framed picture's width and height
    int turn = 0;                         // 0, 90, 180 or 270 degrees clockwise
    bool mirror = false;                  // a left-right flip after the turn

    /** The picture as it always was: whole, fitted, neither turned nor flipped. */
    bool isDefault() const noexcept { return *this == Framing(); }

    bool operator== (const Framing& other) const noexcept
    {
        return fill == other.fill && zoom == other.zoom && centre == other.centre &&
               turn == other.turn && mirror == other.mirror;
    }
    bool operator!= (const Framing& other) const noexcept { return !(*this == other); }
};

/** A turn by whole quarters clockwise followed by a left-right flip when mirrored: every way a
    picture can be laid on an axis-aligned screen. */
struct QuarterTurn
{
    int quarters = 0; // 0 to 3, clockwise
    bool mirrored = false;

    bool isIdentity() const noexcept { return quarters == 0 && !mirrored; }
    bool operator== (const QuarterTurn& other) const noexcept
    {
        return quarters == other.quarters && mirrored == other.mirrored;
    }
};

/** @p first, then @p then. */
QuarterTurn followedBy (QuarterTurn first, QuarterTurn then) noexcept;

/** The turn that takes the decoded picture to the framed one: its recorded @p orientation (only
    whole quarters are recorded), then the framing's turn and mirror. */
QuarterTurn framedTurn (ImageOrientation orientation, const Framing& framing) noexcept;

/** The size of a @p size picture after @p turn. */
juce::Point<int> turnedSize (juce::Point<int> size, QuarterTurn turn) noexcept;

/** The square of the framed picture (@p framedSize pixels, after every turn) that fills the
    screen, in its pixels: side base / zoom (base the longer side for a fit, the shorter for a
    fill), centred on the framing's centre and moved the least distance that keeps it on the
    picture along each axis where it fits, centred on the picture along an axis where it does
    not (what lies outside is background). */
juce::Rectangle<double> visibleSquare (const Framing& framing, juce::Point<int> framedSize);

/** The visible square in the pixels of the picture before it is turned by @p turn (a
    @p pictureSize picture): the rectangle of the source to sample. */
juce::Rectangle<double> squareInSource (const Framing& framing, juce::Point<int> pictureSize,
                                        QuarterTurn turn);

/** The fit size that a loader gives its decoder for a @p pictureSize picture shown with
    @p framing in @p fitSize pixels: a box of the picture's proportions in which the visible
    square has the detail that @p fitSize shows, of at most @p maxPixels; the picture's own size
    when that needs every pixel. The default framing gives @p fitSize itself, as before. */
juce::Point<int> fitSizeFor (const Framing& framing, juce::Point<int> pictureSize,
                             juce::Point<int> fitSize,
                             double maxPixels = std::numeric_limits<double>::infinity());

//==================================================================================================
// The changes the picture frame makes, each on the framed picture of @p framedSize pixels (after
// every turn) and each leaving the centre where the visible square actually lies, so that no
// move past an edge is kept and undone unseen by the next one.

/** Zoom by @p factor (clamped to 1 to 32) with the point at @p screenPoint (fractions of the
    screen, 0.5,0.5 its centre) staying where it is. */
Framing zoomedAbout (const Framing& framing, juce::Point<int> framedSize, double factor,
                     juce::Point<double> screenPoint);

/** The visible square moved by @p sideFractions of its side (1/8 for an arrow key; one screen
    pixel is 1 / the screen's side; a drag moves it against the pointer). */
Framing movedBy (const Framing& framing, juce::Point<int> framedSize,
                 juce::Point<double> sideFractions);

/** The picture as seen turned a quarter, clockwise or not, with the same point of it at the
    screen's centre; fill and zoom stay. */
Framing turnedQuarter (const Framing& framing, juce::Point<int> framedSize, bool clockwise);

/** The picture as seen flipped left-right, the point at the screen's centre staying there. */
Framing mirroredFraming (const Framing& framing, juce::Point<int> framedSize);

/** Fit and fill exchanged, zoom and centre back to their defaults; turn and mirror stay. */
Framing fitFillExchanged (const Framing& framing);

/** The brevane-cli options that give @p framing, each value spelled so that it reads back as
    the very same number ("--fill --zoom 1.5625"); empty for the default framing. */
juce::String framingOptionsText (const Framing& framing);

/** The shortest decimal spelling of @p value that reads back as the same double. */
juce::String exactDecimal (double value);

} // namespace brevane

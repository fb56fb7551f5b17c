#include "image/geometry/Framing.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace brevane
{

QuarterTurn followedBy (QuarterTurn first, QuarterTurn then) noexcept
{
    // A flip followed by a clockwise turn is the anticlockwise turn followed by the flip.
    const int quarters = first.quarters + (first.mirrored ? -then.quarters : then.quarters);
    return {((quarters % 4) + 4) % 4, first.mirrored != then.mirrored};
}

QuarterTurn framedTurn (ImageOrientation orientation, const Framing& framing) noexcept
{
    const QuarterTurn recorded{static_cast<int> (std::lround (orientation.rotation / 90.0f)) & 3,
                               orientation.mirrored};
    return followedBy (recorded, {(framing.turn / 90) & 3, framing.mirror});
}

juce::Point<int> turnedSize (juce::Point<int> size, QuarterTurn turn) noexcept
{
    return (turn.quarters & 1) != 0 ? juce::Point<int> (size.y, size.x) : size;
}

namespace
{
double baseSide (const Framing& framing, juce::Point<int> framedSize)
{
    const auto w = static_cast<double> (framedSize.x);
    const auto h = static_cast<double> (framedSize.y);
    return framing.fill ? std::min (w, h) : std::max (w, h);
}

/** Where a square of @p side starts along an axis of @p extent pixels, centred on the
    fraction @p centre and kept on the picture. */
double squareStart (double side, double extent, double centre)
{
    if (side > extent)
        return (extent - side) / 2.0;
    return std::clamp (centre * extent - side / 2.0, 0.0, extent - side);
}

/** @p framing with its centre where its visible square lies. */
Framing settled (Framing framing, juce::Point<int> framedSize)
{
    const auto square = visibleSquare (framing, framedSize);
    framing.centre = {square.getCentreX() / framedSize.x, square.getCentreY() / framedSize.y};
    return framing;
}

/** @p framing with the square of side @p side starting at @p start, settled. */
Framing withSquareAt (Framing framing, juce::Point<int> framedSize, juce::Point<double> start,
                      double side)
{
    framing.centre = {(start.x + side / 2.0) / framedSize.x, (start.y + side / 2.0) / framedSize.y};
    return settled (framing, framedSize);
}

bool hasArea (juce::Point<int> size)
{
    return size.x > 0 && size.y > 0;
}
} // namespace

juce::Rectangle<double> visibleSquare (const Framing& framing, juce::Point<int> framedSize)
{
    if (!hasArea (framedSize))
        return {};
    const double side = baseSide (framing, framedSize) / framing.zoom;
    return {squareStart (side, framedSize.x, framing.centre.x),
            squareStart (side, framedSize.y, framing.centre.y), side, side};
}

juce::Rectangle<double> squareInSource (const Framing& framing, juce::Point<int> pictureSize,
                                        QuarterTurn turn)
{
    const auto framed = turnedSize (pictureSize, turn);
    const auto square = visibleSquare (framing, framed);
    const auto w = static_cast<double> (pictureSize.x);
    const auto h = static_cast<double> (pictureSize.y);

    // Each corner taken back through the flip, then through the turn.
    auto back = [&] (juce::Point<double> p)
    {
        if (turn.mirrored)
            p.x = framed.x - p.x;
        switch (turn.quarters)
        {
            case 1:
                return juce::Point<double> (p.y, h - p.x);
            case 2:
                return juce::Point<double> (w - p.x, h - p.y);
            case 3:
                return juce::Point<double> (w - p.y, p.x);
            default:
                return p;
        }
    };
    return juce::Rectangle<double> (back (square.getTopLeft()), back (square.getBottomRight()));
}

juce::Point<int> fitSizeFor (const Framing& framing, juce::Point<int> pictureSize,
                             juce::Point<int> fitSize, double maxPixels)
{
    if (framing.isDefault() || !hasArea (fitSize) || !hasArea (pictureSize))
        return fitSize;

    // The screen's pixels per picture pixel in the visible square, within the budget; a box of
    // the picture's own proportions at that scale. One at least as large as the picture keeps
    // it whole.
    const double pixels = static_cast<double> (pictureSize.x) * pictureSize.y;
    const double scale = std::min (std::max (fitSize.x, fitSize.y) /
                                       (baseSide (framing, pictureSize) / framing.zoom),
                                   std::sqrt (maxPixels / pixels));
    if (scale >= 1.0)
        return pictureSize;
    return {static_cast<int> (std::ceil (scale * pictureSize.x)),
            static_cast<int> (std::ceil (scale * pictureSize.y))};
}

Framing zoomedAbout (const Framing& framing, juce::Point<int> framedSize, double factor,
                     juce::Point<double> screenPoint)
{
    if (!hasArea (framedSize))
        return framing;
    const auto square = visibleSquare (framing, framedSize);
    const auto under = square.getTopLeft() + screenPoint * square.getWidth();

    auto zoomed = framing;
    zoomed.zoom = std::clamp (framing.zoom * factor, Framing::minZoom, Framing::maxZoom);
    const double side = baseSide (zoomed, framedSize) / zoomed.zoom;
    return withSquareAt (zoomed, framedSize, under - screenPoint * side, side);
}

Framing movedBy (const Framing& framing, juce::Point<int> framedSize,
                 juce::Point<double> sideFractions)
{
    if (!hasArea (framedSize))
        return framing;
    const auto square = visibleSquare (framing, framedSize);
    return withSquareAt (framing, framedSize,
                         square.getTopLeft() + sideFractions * square.getWidth(),
                         square.getWidth());
}

Framing turnedQuarter (const Framing& framing, juce::Point<int> framedSize, bool clockwise)
{
    if (!hasArea (framedSize))
        return framing;
    auto turned = settled (framing, framedSize);
    const auto c = turned.centre;
    turned.centre =
        clockwise ? juce::Point<double> (1.0 - c.y, c.x) : juce::Point<double> (c.y, 1.0 - c.x);
    // The flip comes after the turn, so while mirrored the picture as seen turns the other way.
    const int step = (clockwise != framing.mirror) ? 90 : 270;
    turned.turn = (framing.turn + step) % 360;
    return settled (turned, {framedSize.y, framedSize.x});
}

Framing mirroredFraming (const Framing& framing, juce::Point<int> framedSize)
{
    if (!hasArea (framedSize))
        return framing;
    auto flipped = settled (framing, framedSize);
    flipped.centre.x = 1.0 - flipped.centre.x;
    flipped.mirror = !framing.mirror;
    return settled (flipped, framedSize);
}

Framing fitFillExchanged (const Framing& framing)
{
    auto exchanged = Framing();
    exchanged.fill = !framing.fill;
    exchanged.turn = framing.turn;
    exchanged.mirror = framing.mirror;
    return exchanged;
}

juce::String exactDecimal (double value)
{
    char text[400]; // the longest fixed spelling of a double
    const auto end = std::to_chars (text, text + sizeof (text), value, std::chars_format::fixed);
    return juce::String (text, static_cast<std::size_t> (end.ptr - text));
}

juce::String framingOptionsText (const Framing& framing)
{
    const Framing plain;
    juce::StringArray options;
    if (framing.fill)
        options.add ("--fill");
    if (framing.zoom != plain.zoom)
        options.add ("--zoom " + exactDecimal (framing.zoom));
    if (framing.centre != plain.centre)
        options.add ("--centre " + exactDecimal (framing.centre.x) + "," +
                     exactDecimal (framing.centre.y));
    if (framing.turn != plain.turn)
        options.add ("--turn " + juce::String (framing.turn));
    if (framing.mirror)
        options.add ("--mirror");
    return options.joinIntoString (" ");
}

} // namespace brevane

/*
 * Turns the framing options of a command line into a Framing. framingOptions supplies the syntax
 * that the parser accepts, and readFraming later walks a table pairing each option that has a
 * value with its reader and the wording of its range. The readers reject bad text without changing
 * the framing, and the table's wording becomes the error message.
 */
#include "Commands.h"

#include "hidinfo/DeviceTable.h"
#include "image/geometry/Framing.h"

#include <charconv>
#include <cmath>
#include <optional>

namespace brevane::cli
{
namespace
{
/** @p text as a finite number, all of it; nothing for anything else. */
std::optional<double> numberOf (const juce::String& text)
{
    const auto s = text.toStdString();
    double value = 0.0;
    // from_chars ignores the locale and skips neither leading spaces nor a plus sign. The end
    // check refuses "2x", and isfinite refuses "inf" and "nan", which do parse.
    const auto [end, error] = std::from_chars (s.data(), s.data() + s.size(), value);
    if (s.empty() || error != std::errc() || end != s.data() + s.size() || !std::isfinite (value))
        return std::nullopt;
    return value;
}

// Both ends of the range are accepted.
std::optional<double> numberWithin (const juce::String& text, double low, double high)
{
    const auto value = numberOf (text);
    if (!value || *value < low || *value > high)
        return std::nullopt;
    return value;
}

bool readZoom (const juce::String& value, Framing& framing)
{
    const auto zoom = numberWithin (value, Framing::minZoom, Framing::maxZoom);
    // A refused value leaves the zoom as it was.
    framing.zoom = zoom.value_or (framing.zoom);
    return zoom.has_value();
}

bool readCentre (const juce::String& value, Framing& framing)
{
    // Splits at the first comma: "0.5,0.25" gives x 0.5 and y 0.25, while in "0.1,0.2,0.3" the
    // second part is "0.2,0.3", which is no number.
    const auto comma = value.indexOfChar (',');
    if (comma < 0)
        return false;
    const auto x = numberWithin (value.substring (0, comma), 0.0, 1.0);
    const auto y = numberWithin (value.substring (comma + 1), 0.0, 1.0);
    if (!x || !y)
        return false;
    framing.centre = {*x, *y};
    return true;
}

bool readTurn (const juce::String& value, Framing& framing)
{
    // Compared as text, so "90.0", "090" and "360" are refused.
    for (const auto* degrees : {"0", "90", "180", "270"})
    {
        if (value == degrees)
        {
            framing.turn = value.getIntValue();
            return true;
        }
    }
    return false;
}

/** An option with a value: its name, the range that a problem with it names, and how the value
    is read into the framing (false when it is not a value of the range). */
struct ValueOption
{
    const char* name;
    const char* range;
    bool (*read) (const juce::String& value, Framing& framing);
};

// The names must match those in framingOptions, since parsed values are stored by name. The ranges
// are plain text and have to be kept in step with the limits the readers check.
constexpr ValueOption valueOptions[] = {
    {"--zoom", "a number from 1 to 32", readZoom},
    {"--centre", "X,Y with each a number from 0 to 1", readCentre},
    {"--turn", "0, 90, 180 or 270", readTurn},
};
} // namespace

// An empty second field makes the option a flag that takes no value.
std::vector<OptionSyntax> framingOptions()
{
    return {
        {"--fill", "", "cover the square instead of fitting the whole picture"},
        {"--zoom", "Z", "zoom in, 1 to 32 (a decimal number)"},
        {"--centre", "X,Y", "the point shown at the centre, as fractions each 0 to 1"},
        {"--turn", "DEGREES", "turn 0, 90, 180 or 270 degrees clockwise"},
        {"--mirror", "", "flip left-right after the turn"},
    };
}

std::string readFraming (const Arguments& args, Framing& framing)
{
    framing.fill = args.has ("--fill");
    framing.mirror = args.has ("--mirror");
    // An option not given keeps what the framing already holds, whereas the two flags above are
    // overwritten either way. On a bad value, options read before it have already been stored.
    for (const auto& option : valueOptions)
    {
        if (!args.has (option.name))
            continue;
        const auto value = args.value (option.name);
        if (!option.read (value, framing))
            return std::string (option.name) + " takes " + option.range + ", not '" +
                   kelhidcom::printableText (value.toStdString()) + "'";
    }
    return {};
}

} // namespace brevane::cli

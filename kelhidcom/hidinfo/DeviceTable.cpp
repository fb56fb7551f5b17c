/*
 * Turns the text of the table files into a list of device entries and looks devices up in it.
 * loadDeviceTable takes the files in the order tableFiles gives and hands each text to addText,
 * which cuts it into lines, has parseTableLine read them, and either adds the entry or records a
 * problem with its file and line. Order carries meaning: add puts a new entry at the end of the
 * list and find prefers the later of two equally detailed matches, so among equals the file read
 * later wins. tableLineFor goes the other way and writes an entry in the form that parseTableLine
 * reads.
 */
#include "hidinfo/DeviceTable.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

namespace brevane::kelhidcom
{
namespace
{
bool isSpace (char c)
{
    // A carriage return counts as white space, so a file with CR LF line ends reads the same as
    // one with plain line feeds.
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

// Takes the whole text or nothing: from_chars stops at the first character that is no digit, so
// the check that it stopped at the end refuses `8x`, and also `0x10` in base 16, where it stops
// after the 0. Leading white space and a plus sign are refused too. Both bounds are themselves
// allowed; a number too big for the type comes back as an error.
template <typename Number>
std::optional<Number> parseNumber (std::string_view text, int base, Number low, Number high)
{
    Number value{};
    const auto* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars (text.data(), end, value, base);
    if (text.empty() || error != std::errc() || stop != end || value < low || value > high)
        return std::nullopt;
    return value;
}

std::optional<std::uint16_t> parseHex16 (std::string_view text)
{
    // The length limit refuses `00001`, which would otherwise pass, since leading zeros do not
    // change the value.
    if (text.empty() || text.size() > 4)
        return std::nullopt;
    return parseNumber<std::uint16_t> (text, 16, 0, 0xFFFF);
}

/** Splits a line into words at white space; a word may hold a double-quoted part with white
    space in it. A `#` outside quotes ends the line. False for a quote left open. */
bool splitWords (std::string_view line, std::vector<std::string>& words)
{
    std::size_t i = 0;
    while (i < line.size())
    {
        if (isSpace (line[i]))
        {
            ++i;
            continue;
        }
        if (line[i] == '#')
            return true;

        std::string word;
        bool quoted = false;
        for (; i < line.size() && (quoted || !isSpace (line[i])); ++i)
        {
            // Ends the line even in the middle of a word: `type=8#old` gives the word `type=8`.
            // Inside quotes it is plain text, as in `name="Pad #2"`.
            if (!quoted && line[i] == '#')
                break;
            // The quotes stay in the word, since parseTableLine strips them itself: `name="A B"`
            // comes out as one word with both quotes. There is no way to escape a quote.
            if (line[i] == '"')
                quoted = !quoted;
            word += line[i];
        }
        // Words before the open quote are already in the list by now, so the caller must not use
        // the list after false.
        if (quoted)
            return false;
        if (!word.empty())
            words.push_back (std::move (word));
        if (i < line.size() && line[i] == '#')
            return true;
    }
    return true;
}

std::string hex4 (std::uint16_t value)
{
    // Four digits and the terminating zero; a 16-bit value never needs more.
    char text[5];
    std::snprintf (text, sizeof (text), "%04x", value);
    return text;
}

} // namespace

//==============================================================================
bool TableEntry::sameDevice (const TableEntry& other) const noexcept
{
    // Two empty optionals are equal, but an empty one differs from any number. An entry without an
    // interface and one with interface=0 are therefore different devices and can stand in the list
    // side by side.
    return vendor == other.vendor && product == other.product &&
           interfaceNumber == other.interfaceNumber && usage == other.usage;
}

bool TableEntry::matches (std::uint16_t vendorId, std::uint16_t productId,
                          std::optional<int> interface,
                          std::optional<Usage> topUsage) const noexcept
{
    // A field that the entry leaves out matches anything; one that it gives must be equal. An
    // entry with interface=1 thus does not match a device whose interface number is unknown.
    return vendor == vendorId && product == productId &&
           (!interfaceNumber || interfaceNumber == interface) && (!usage || usage == topUsage);
}

std::optional<std::pair<std::uint16_t, std::uint16_t>> parseIdPair (std::string_view text)
{
    const auto colon = text.find (':');
    if (colon == std::string_view::npos)
        return std::nullopt;
    const auto first = parseHex16 (text.substr (0, colon));
    // A second colon ends up in this half and fails there, as it is no hex digit.
    const auto second = parseHex16 (text.substr (colon + 1));
    if (!first || !second)
        return std::nullopt;
    return std::make_pair (*first, *second);
}

TableLine parseTableLine (std::string_view line)
{
    TableLine result;
    std::vector<std::string> words;
    if (!splitWords (line, words))
    {
        result.problem = "a double quote is not closed";
        return result;
    }
    // A blank or comment-only line returns neither entry nor problem, and addText passes over it.
    if (words.empty())
        return result;

    const auto ids = parseIdPair (words[0]);
    if (!ids)
    {
        result.problem = "'" + words[0] + "' is not a device ID VVVV:PPPP (hex vendor:product)";
        return result;
    }

    TableEntry entry;
    entry.vendor = ids->first;
    entry.product = ids->second;
    // Needed because 0 is both a valid type and the default, so the value alone cannot show
    // whether type= was there.
    bool typeGiven = false;
    std::vector<std::string> seen;

    for (std::size_t i = 1; i < words.size(); ++i)
    {
        const auto& word = words[i];
        const auto equals = word.find ('=');
        const auto key = word.substr (0, equals);
        // An empty value gets past this check and is judged by its field: `type=` is refused,
        // `name=` gives an empty name.
        if (equals == std::string::npos || key.empty())
        {
            result.problem = "'" + word + "' is not KEY=VALUE";
            return result;
        }
        if (std::find (seen.begin(), seen.end(), key) != seen.end())
        {
            result.problem = "'" + key + "' is given twice";
            return result;
        }
        seen.push_back (key);

        const std::string_view value = std::string_view (word).substr (equals + 1);
        bool good = true;
        if (key == "type")
        {
            // from_chars accepts a minus sign for signed types, so it is the lower bound that
            // refuses `type=-1`.
            const auto type = parseNumber<std::int32_t> (value, 10, 0, INT32_MAX);
            good = type.has_value();
            entry.type = type.value_or (0);
            typeGiven = good;
        }
        else if (key == "interface")
        {
            const auto number = parseNumber<int> (value, 10, 0, 255);
            good = number.has_value();
            entry.interfaceNumber = number;
        }
        else if (key == "usage")
        {
            const auto pair = parseIdPair (value);
            good = pair.has_value();
            if (pair)
                entry.usage = Usage{pair->first, pair->second};
        }
        else if (key == "framing")
        {
            if (value == "auto")
                entry.framing = FramingMode::automatic;
            else if (value == "id-byte")
                entry.framing = FramingMode::idByte;
            else if (value == "payload")
                entry.framing = FramingMode::payload;
            else
                good = false;
        }
        else if (key == "report-id")
        {
            // 0 is refused because it is the report number of unnumbered reports, which framing=
            // describes.
            const auto id = parseNumber<int> (value, 10, 1, 255);
            good = id.has_value();
            if (id)
                entry.reportId = static_cast<std::uint8_t> (*id);
        }
        else if (key == "name")
        {
            // Strips one outer pair of quotes; a bare word is accepted too. Any quote left over is
            // refused, as in `name="A"B"C"`, where stripping leaves `A"B"C`. A parsed name
            // therefore never holds a quote, so tableLineFor can put it back between quotes.
            const bool quoted = value.size() >= 2 && value.front() == '"' && value.back() == '"';
            const auto text = quoted ? value.substr (1, value.size() - 2) : value;
            good = text.find ('"') == std::string_view::npos;
            entry.name = std::string (text);
        }
        else
        {
            result.problem = "unknown field '" + key + "'";
            return result;
        }

        if (!good)
        {
            // Has a row for each field handled above. A field without a row would still be
            // reported as bad, but without what was expected.
            static constexpr const char* expected[][2] = {
                {"type", "a decimal device type code"},
                {"interface", "a decimal interface number, 0 to 255"},
                {"usage", "PAGE:USAGE in hex"},
                {"framing", "auto, id-byte or payload"},
                {"report-id", "a decimal report ID, 1 to 255"},
                {"name", "text in double quotes"}};
            result.problem = "bad " + key + " '" + std::string (value) + "'";
            for (const auto& [name, what] : expected)
                if (key == name)
                    result.problem += " (expected " + std::string (what) + ")";
            return result;
        }
    }

    if (!typeGiven)
    {
        result.problem = "no type= (the device type code, 8 for the controller)";
        return result;
    }
    // The entry is handed over only here, so a line with an error in any field yields no
    // half-filled entry.
    result.entry = std::move (entry);
    return result;
}

//==============================================================================
std::string TableProblem::text() const
{
    return printableText (file + (line > 0 ? ":" + std::to_string (line) : std::string()) + ": " +
                          reason);
}

namespace
{
/** The length of the UTF-8 character that starts @p text, 0 when none does or it is a C1
    control (U+0080 to U+009F, which terminals take as controls too). */
std::size_t printableCharacterLength (std::string_view text)
{
    // Plain char may be signed, and bytes from 0x80 up would then compare as negative numbers. The
    // text must not be empty, as byte 0 is read at once.
    const auto byte = [&text] (std::size_t i) { return static_cast<unsigned char> (text[i]); };
    const auto lead = byte (0);
    // 80 to BF only continue a character, C0 and C1 could only start overlong forms, and F5 and
    // above would lie past U+10FFFF.
    const std::size_t length = lead >= 0xC2 && lead <= 0xDF   ? 2
                               : lead >= 0xE0 && lead <= 0xEF ? 3
                               : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                              : 0;
    if (length == 0 || text.size() < length)
        return 0;
    for (std::size_t i = 1; i < length; ++i)
        if ((byte (i) & 0xC0) != 0x80)
            return 0;
    // C2 80 to C2 9F encode the C1 controls. On 0, printableText escapes the C2 alone and then
    // meets the second byte as a stray one, so C2 9B becomes `\xc2\x9b`.
    return lead == 0xC2 && byte (1) < 0xA0 ? 0 : length;
}
} // namespace

std::string printableText (std::string_view text)
{
    std::string safe;
    safe.reserve (text.size());
    while (!text.empty())
    {
        const auto c = static_cast<unsigned char> (text[0]);
        std::size_t length = c >= 0x20 && c < 0x7F ? 1 : 0;
        if (c >= 0x80)
            length = printableCharacterLength (text);
        // Escapes a single byte and goes on with the next, so text after a broken sequence still
        // shows. For 0x1B the high half picks `1` and the low half `b`, giving `\x1b`. Setting the
        // length to 1 also keeps the loop moving.
        if (length == 0)
        {
            static constexpr char digits[] = "0123456789abcdef";
            safe += {'\\', 'x', digits[c >> 4], digits[c & 0x0F]};
            length = 1;
        }
        else
        {
            safe.append (text.substr (0, length));
        }
        text.remove_prefix (length);
    }
    return safe;
}

//==============================================================================
void DeviceTable::add (TableEntry entry)
{
    // Erasing and appending, rather than overwriting in place, moves the replacement to the end,
    // where it wins ties in find. The list keeps at most one entry per device key. Pointers
    // obtained from find must not be used after an add.
    list.erase (std::remove_if (list.begin(), list.end(),
                                [&entry] (const TableEntry& e) { return e.sameDevice (entry); }),
                list.end());
    list.push_back (std::move (entry));
}

void DeviceTable::addText (std::string_view text, const std::string& file,
                           std::vector<TableProblem>& problems)
{
    int lineNumber = 0;
    while (!text.empty())
    {
        const auto end = text.find ('\n');
        const auto line = text.substr (0, end);
        // Text that ends in a line feed leaves nothing here, so no extra empty line is counted; a
        // last line without a line feed is still read.
        text = end == std::string_view::npos ? std::string_view() : text.substr (end + 1);
        ++lineNumber;

        auto parsed = parseTableLine (line);
        if (!parsed.problem.empty())
            problems.push_back ({file, lineNumber, parsed.problem});
        else if (parsed.entry)
        {
            parsed.entry->origin = file + ":" + std::to_string (lineNumber);
            add (std::move (*parsed.entry));
        }
    }
}

const TableEntry* DeviceTable::find (std::uint16_t vendor, std::uint16_t product,
                                     std::optional<int> interfaceNumber,
                                     std::optional<Usage> usage) const noexcept
{
    const TableEntry* best = nullptr;
    int bestDetail = -1;
    for (const auto& entry : list)
    {
        if (!entry.matches (vendor, product, interfaceNumber, usage))
            continue;
        // Ranges from 0 to 2. With one entry for the bare IDs and one that adds interface=1, a
        // device on interface 1 gets the second and a device on interface 0 the first. An entry
        // with only an interface ties with one with only a usage.
        const int detail = (entry.interfaceNumber ? 1 : 0) + (entry.usage ? 1 : 0);
        if (detail >= bestDetail)
        {
            best = &entry;
            bestDetail = detail;
        }
    }
    return best;
}

bool DeviceTable::names (std::uint16_t vendor, std::uint16_t product) const noexcept
{
    // Ignores interface and usage, so true here does not promise that find returns an entry for a
    // given interface.
    return std::any_of (list.begin(), list.end(),
                        [&] (const TableEntry& e)
                        { return e.vendor == vendor && e.product == product; });
}

//==============================================================================
DeviceTable loadDeviceTable (std::vector<TableProblem>& problems)
{
    DeviceTable table;
    for (const auto& file : tableFiles())
    {
        std::string text, whyNot;
        if (readTableFile (file, text, whyNot))
            table.addText (text, file, problems);
        else
            problems.push_back ({file, 0, "cannot be read: " + whyNot});
    }
    return table;
}

std::string tableLineFor (const TableEntry& entry)
{
    // The type is written even when it is 0, because parseTableLine refuses a line without it.
    auto line = deviceIdText (entry.vendor, entry.product) + " type=" + std::to_string (entry.type);
    if (entry.interfaceNumber)
        line += " interface=" + std::to_string (*entry.interfaceNumber);
    if (entry.usage)
        line += " usage=" + usageText (*entry.usage);
    if (entry.framing == FramingMode::idByte)
        line += " framing=id-byte";
    else if (entry.framing == FramingMode::payload)
        line += " framing=payload";
    if (entry.reportId)
        line += " report-id=" + std::to_string (*entry.reportId);
    if (!entry.name.empty())
        line += " name=\"" + entry.name + "\"";
    return line;
}

std::string deviceIdText (std::uint16_t vendor, std::uint16_t product)
{
    return hex4 (vendor) + ":" + hex4 (product);
}

std::string usageText (Usage usage)
{
    return hex4 (usage.page) + ":" + hex4 (usage.id);
}

} // namespace brevane::kelhidcom

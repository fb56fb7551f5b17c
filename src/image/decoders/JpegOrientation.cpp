#include "image/decoders/JpegOrientation.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <new>
#include <set>
#include <string>
#include <utility>

namespace brevane
{
namespace
{

constexpr int app1Marker = 0xE1;
constexpr std::size_t minExifSegmentBytes = 14;
constexpr std::size_t exifHeaderBytes = 6; // "Exif" and two more bytes before the TIFF structure

constexpr std::uint32_t exifPointerTag = 34665;
constexpr std::uint32_t gpsPointerTag = 34853;
constexpr std::uint32_t interopPointerTag = 40965;
constexpr std::uint32_t thumbnailOffsetTag = 513;
constexpr std::uint32_t thumbnailLengthTag = 514;
constexpr std::uint32_t makerNoteTag = 37500;
constexpr std::uint32_t orientationTag = 274;

constexpr std::uint32_t typeByte = 1;
constexpr std::uint32_t typeAscii = 2;
constexpr std::uint32_t typeShort = 3;
constexpr std::uint32_t typeLong = 4;
constexpr std::uint32_t typeRational = 5;
constexpr std::uint32_t typeUndefined = 7;
constexpr std::uint32_t typeSLong = 9;
constexpr std::uint32_t typeSRational = 10;

constexpr std::size_t entryBytes = 12;

std::size_t bytesPerValue (std::uint32_t type)
{
    switch (type)
    {
        case typeByte:
        case typeAscii:
        case typeUndefined:
            return 1;
        case typeShort:
            return 2;
        case typeLong:
        case typeSLong:
            return 4;
        case typeRational:
        case typeSRational:
            return 8;
        default:
            return 0;
    }
}

//==============================================================================
/** Where the first EXIF segment's data lies in the file. */
struct SegmentView
{
    const std::uint8_t* data = nullptr;
    std::size_t length = 0;
};

constexpr int startOfImage = 0xD8, endOfImage = 0xD9, startOfScan = 0xDA;
constexpr int restartInterval = 0xDD, temporary = 0x01;

bool isRestart (int code)
{
    return code >= 0xD0 && code <= 0xD7;
}

/** A start of frame: baseline, extended, progressive or lossless, with either entropy coding. */
bool isStartOfFrame (int code)
{
    return code >= 0xC0 && code <= 0xCF && code != 0xC4 && code != 0xC8 && code != 0xCC;
}

/** Markers whose segment is passed over by its length: tables, comments, application data. */
bool isSkippedSegment (int code)
{
    return code == 0xC4 || code == 0xCC || code == 0xDB || code == 0xDC || code == 0xFE ||
           (code >= 0xE0 && code <= 0xEF);
}

std::size_t bigEndian16 (const std::uint8_t* p)
{
    return (std::size_t{p[0]} << 8) | p[1];
}

/** A frame header a decoder accepts: 8-bit samples, a size, 1 to 10 components of 3 bytes. */
bool isUsableFrame (const std::uint8_t* segment, std::size_t length)
{
    if (length < 8)
        return false;
    const auto precision = segment[2];
    const auto height = bigEndian16 (segment + 3);
    const auto width = bigEndian16 (segment + 5);
    const std::size_t components = segment[7];
    return precision == 8 && height > 0 && width > 0 && components >= 1 && components <= 10 &&
           length == 8 + 3 * components;
}

/** The first EXIF segment among the markers in front of the picture's first scan, read the way
    a JPEG decoder reads a file's header: the stream must begin with its start marker, bytes
    between markers are passed over, and a frame must come before the scan. Nothing when the
    bytes are not a JPEG stream, break its marker structure before the scan, or hold no picture
    (they end with the end marker first). A stream that ends early keeps what was read whole. */
SegmentView findExifSegment (const std::uint8_t* bytes, std::size_t size)
{
    if (size < 2 || bytes[0] != 0xFF || bytes[1] != startOfImage)
        return {};

    SegmentView found;
    bool frameSeen = false;
    std::size_t at = 2;
    for (;;)
    {
        // The next marker: anything up to an 0xFF, then fill bytes; 0xFF 0x00 is no marker.
        int code = 0;
        do
        {
            while (at < size && bytes[at] != 0xFF)
                ++at;
            while (at < size && bytes[at] == 0xFF)
                ++at;
            if (at >= size)
                return found;
            code = bytes[at++];
        } while (code == 0);

        if (code == startOfScan)
            return frameSeen ? found : SegmentView{};
        if (code == startOfImage || code == endOfImage)
            return {};
        if (isRestart (code) || code == temporary)
            continue;
        if (!isStartOfFrame (code) && !isSkippedSegment (code) && code != restartInterval)
            return {}; // a marker that no decoder knows

        if (size - at < 2)
            return found;
        const auto length = bigEndian16 (bytes + at);
        if (length < 2)
        {
            if (!isSkippedSegment (code))
                return {};
            at += 2; // an empty segment with a broken length: passed over
            continue;
        }
        if (size - at < length)
            return found;

        const auto* segment = bytes + at;
        if (isStartOfFrame (code))
        {
            if (frameSeen || !isUsableFrame (segment, length))
                return {};
            frameSeen = true;
        }
        else if (code == restartInterval && length != 4)
        {
            return {};
        }
        else if (code == app1Marker && found.data == nullptr && length - 2 >= minExifSegmentBytes &&
                 std::memcmp (segment + 2, "Exif", 4) == 0)
        {
            found = {segment + 2, length - 2};
        }
        at += length;
    }
}

ImageOrientation orientationFromSegment (SegmentView segment)
{
    try
    {
        std::vector<ExifEntry> entries;
        readExifEntries (segment.data, segment.length, entries);
        return findExifOrientation (entries);
    }
    catch (const std::bad_alloc&)
    {
        return {};
    }
}

//==============================================================================
/** The TIFF structure inside an EXIF segment, read the way a juce::MemoryInputStream reads:
    positions outside are moved to the nearer end and a number that cannot be read whole is 0. */
class TiffReader
{
public:
    TiffReader (const std::uint8_t* data, std::size_t size)
        : bytes (data)
        , stream (data, size, false)
    {
        std::uint8_t order[2] = {};
        bigEndian = stream.read (order, 2) == 2 && order[0] == 'M' && order[1] == 'M';
    }

    bool isBigEndian() const { return bigEndian; }
    std::size_t size() const { return stream.getDataSize(); }
    std::size_t position() { return static_cast<std::size_t> (stream.getPosition()); }
    void seek (std::uint64_t offset) { stream.setPosition (static_cast<juce::int64> (offset)); }

    std::uint16_t readU16()
    {
        std::uint8_t b[2];
        if (stream.read (b, 2) != 2)
            return 0;
        return bigEndian ? static_cast<std::uint16_t> ((b[0] << 8) | b[1])
                         : static_cast<std::uint16_t> ((b[1] << 8) | b[0]);
    }

    std::uint32_t readU32()
    {
        std::uint8_t b[4];
        if (!readRaw (b))
            return 0;
        return toU32 (b);
    }

    /** Reads four bytes as they stand; false (and zeros) when fewer are left. */
    bool readRaw (std::uint8_t (&b)[4])
    {
        if (stream.read (b, 4) == 4)
            return true;
        std::fill (std::begin (b), std::end (b), std::uint8_t{0});
        return false;
    }

    std::uint32_t toU32 (const std::uint8_t* b) const
    {
        const auto u = [b] (int i) { return static_cast<std::uint32_t> (b[i]); };
        return bigEndian ? (u (0) << 24) | (u (1) << 16) | (u (2) << 8) | u (3)
                         : (u (3) << 24) | (u (2) << 16) | (u (1) << 8) | u (0);
    }

    /** Copies up to @p count bytes from @p offset; fewer when the structure ends first. */
    std::vector<std::uint8_t> copyFrom (std::uint64_t offset, std::size_t count)
    {
        seek (offset);
        const auto from = position();
        const auto copied = std::min (count, size() - from);
        return std::vector<std::uint8_t> (bytes + from, bytes + from + copied);
    }

private:
    const std::uint8_t* bytes;
    juce::MemoryInputStream stream;
    bool bigEndian = false;
};

std::uint32_t valueAt (const ExifEntry& entry, std::size_t index, std::size_t width)
{
    const auto* p = entry.data.data() + index * width;
    std::uint32_t v = 0;
    for (std::size_t i = 0; i < width; ++i)
        v = entry.bigEndian ? (v << 8) | p[i] : v | (static_cast<std::uint32_t> (p[i]) << (8 * i));
    return v;
}

std::int32_t asSigned (std::uint32_t u)
{
    std::int32_t s;
    std::memcpy (&s, &u, sizeof s);
    return s;
}

} // namespace

//==============================================================================
ImageOrientation readJpegOrientation (const void* bytes, std::size_t size)
{
    if (bytes == nullptr || size == 0)
        return {};
    const auto segment = findExifSegment (static_cast<const std::uint8_t*> (bytes), size);
    return segment.data != nullptr ? orientationFromSegment (segment) : ImageOrientation{};
}

void readExifEntries (const std::uint8_t* segment, std::size_t length,
                      std::vector<ExifEntry>& entries)
{
    if (segment == nullptr || length <= exifHeaderBytes)
        return;

    TiffReader tiff (segment + exifHeaderBytes, length - exifHeaderBytes);

    // A well-formed structure stores every entry, and every value kept outside its entry, in
    // bytes of its own, so together they never need more than the structure's size. Hostile
    // ones that reuse the same bytes again and again are cut off there, which bounds both the
    // time and the memory of a 64 KiB segment.
    auto entriesLeft = tiff.size() / entryBytes;
    auto valueBytesLeft = tiff.size();

    tiff.seek (4);
    const auto firstOffset = tiff.readU32();
    if (firstOffset == 0)
        return;

    // Each directory offset is read once at most, so chains that loop back end.
    std::deque<std::pair<std::uint32_t, std::uint32_t>> queue; // (directory kind, offset)
    std::set<std::uint32_t> seen;
    const auto enqueue = [&] (std::uint32_t kind, std::uint32_t offset)
    {
        if (seen.insert (offset).second)
            queue.emplace_back (kind, offset);
    };
    enqueue (0, firstOffset);

    while (!queue.empty())
    {
        const auto [kind, offset] = queue.front();
        queue.pop_front();

        tiff.seek (offset);
        const auto count = tiff.readU16();

        for (std::uint32_t i = 0; i < count; ++i)
        {
            if (entriesLeft == 0)
                return;
            --entriesLeft;

            ExifEntry entry;
            entry.tag = tiff.readU16();
            entry.type = tiff.readU16();
            entry.count = tiff.readU32();
            entry.directory = kind;
            entry.bigEndian = tiff.isBigEndian();
            std::uint8_t valueField[4];
            tiff.readRaw (valueField);

            const auto size = static_cast<std::uint64_t> (bytesPerValue (entry.type)) * entry.count;

            if (entry.tag == exifPointerTag || entry.tag == gpsPointerTag ||
                entry.tag == interopPointerTag)
            {
                enqueue (entry.tag, tiff.toU32 (valueField));
                continue;
            }
            if (entry.tag == thumbnailOffsetTag || entry.tag == thumbnailLengthTag ||
                entry.tag == makerNoteTag)
                continue;

            if (size > 4)
            {
                const auto resume = tiff.position();
                entry.data = tiff.copyFrom (
                    tiff.toU32 (valueField),
                    static_cast<std::size_t> (std::min<std::uint64_t> (size, valueBytesLeft)));
                valueBytesLeft -= entry.data.size();
                tiff.seek (resume);
            }
            else
            {
                entry.data.assign (valueField, valueField + size);
            }

            entries.push_back (std::move (entry));
        }

        const auto next = tiff.readU32();
        if (next != 0)
            enqueue (0, next);
    }
}

ImageOrientation findExifOrientation (const std::vector<ExifEntry>& entries)
{
    const auto found =
        std::find_if (entries.begin(), entries.end(),
                      [] (const ExifEntry& e)
                      { return e.tag == orientationTag && e.directory != gpsPointerTag; });
    if (found == entries.end())
        return {};

    const auto text = exifValueText (*found);
    if (text == "2")
        return {0.0f, true};
    if (text == "3")
        return {180.0f, false};
    if (text == "4")
        return {180.0f, true};
    if (text == "5")
        return {90.0f, true};
    if (text == "6")
        return {90.0f, false};
    if (text == "7")
        return {270.0f, true};
    if (text == "8")
        return {270.0f, false};
    return {};
}

juce::String exifValueText (const ExifEntry& entry)
{
    const auto width = bytesPerValue (entry.type);
    if (width == 0)
        return {};

    // Only whole values that the data really holds are written. The numbers are gathered in a
    // std::string, whose appends are amortised: appending to a juce::String reallocates every
    // time, which made long entries quadratic.
    const auto values = std::min<std::size_t> (entry.count, entry.data.size() / width);
    std::string numbers;
    const auto quotient = [&numbers] (double numerator, double denominator)
    { numbers.append (juce::String (numerator / denominator).toRawUTF8()).push_back (' '); };

    switch (entry.type)
    {
        case typeAscii:
        {
            // Each stored byte is one character (Latin-1), so no byte can make the text invalid.
            const auto* begin = entry.data.data();
            const auto* end = std::find (begin, begin + values, std::uint8_t{0});
            std::vector<juce::juce_wchar> chars (begin, end);
            chars.push_back (0);
            return juce::String (juce::CharPointer_UTF32 (chars.data())).trim();
        }
        case typeByte:
        case typeShort:
        case typeLong:
            for (std::size_t i = 0; i < values; ++i)
                numbers.append (std::to_string (valueAt (entry, i, width))).push_back (' ');
            break;
        case typeSLong:
            for (std::size_t i = 0; i < values; ++i)
                numbers.append (std::to_string (asSigned (valueAt (entry, i, width))))
                    .push_back (' ');
            break;
        case typeRational:
            for (std::size_t i = 0; i < values; ++i)
                quotient (static_cast<double> (valueAt (entry, 2 * i, 4)),
                          static_cast<double> (valueAt (entry, 2 * i + 1, 4)));
            break;
        case typeSRational:
            for (std::size_t i = 0; i < values; ++i)
                quotient (static_cast<double> (asSigned (valueAt (entry, 2 * i, 4))),
                          static_cast<double> (asSigned (valueAt (entry, 2 * i + 1, 4))));
            break;
        case typeUndefined:
            for (std::size_t i = 0; i < values; ++i)
            {
                char hex[8];
                std::snprintf (hex, sizeof hex, "0x%.2X ", static_cast<unsigned> (entry.data[i]));
                numbers.append (hex);
            }
            break;
        default:
            break;
    }

    const juce::String text (numbers);
    return text.trim();
}

} // namespace brevane

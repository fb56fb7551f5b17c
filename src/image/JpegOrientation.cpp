#include "image/JpegOrientation.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio> // jpeglib.h needs FILE declared first
#include <cstring>
#include <deque>
#include <new>
#include <set>
#include <string>
#include <utility>

#include <jpeglib.h>

namespace brevane
{
namespace
{

constexpr int app1Marker = JPEG_APP0 + 1;
constexpr unsigned int minExifSegmentBytes = 14;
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
// libjpeg reports fatal errors through error_exit, whose default ends the process. Ours jumps
// back into findOrientation, whose frame holds nothing with a destructor and which calls no
// C++ code while libjpeg runs, so the jump skips no clean-up.
struct ErrorManager
{
    jpeg_error_mgr base;
    std::jmp_buf jump;
};

void onJpegError (j_common_ptr info)
{
    std::longjmp (reinterpret_cast<ErrorManager*> (info->err)->jump, 1);
}

void ignoreJpegMessage (j_common_ptr) {}

// The whole file is in memory: one buffer, and no more data once it is used up.
void initSource (j_decompress_ptr) {}

boolean fillInputBuffer (j_decompress_ptr)
{
    return FALSE;
}

void skipInputData (j_decompress_ptr info, long count)
{
    if (count <= 0)
        return;
    auto* src = info->src;
    const auto skipped = std::min (static_cast<std::size_t> (count), src->bytes_in_buffer);
    src->next_input_byte += skipped;
    src->bytes_in_buffer -= skipped;
}

void termSource (j_decompress_ptr) {}

/** Where the first EXIF segment's data lies in libjpeg's saved markers. */
struct SegmentView
{
    const std::uint8_t* data = nullptr;
    std::size_t length = 0;
};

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

/** Reads the markers of the JPEG stream and hands its first EXIF segment to
    orientationFromSegment while libjpeg still owns the saved data. Every libjpeg call happens
    before that hand-over, so no jump can cross the frames that own C++ objects. */
ImageOrientation findOrientation (const std::uint8_t* bytes, std::size_t size)
{
    jpeg_decompress_struct info;
    std::memset (&info, 0, sizeof info);
    ErrorManager errors;
    std::memset (&errors, 0, sizeof errors);
    jpeg_source_mgr source;
    std::memset (&source, 0, sizeof source);

    info.err = jpeg_std_error (&errors.base);
    errors.base.error_exit = onJpegError;
    errors.base.output_message = ignoreJpegMessage;

    if (setjmp (errors.jump) != 0)
    {
        jpeg_destroy_decompress (&info);
        return {};
    }

    jpeg_create_decompress (&info);

    source.next_input_byte = bytes;
    source.bytes_in_buffer = size;
    source.init_source = initSource;
    source.fill_input_buffer = fillInputBuffer;
    source.skip_input_data = skipInputData;
    source.resync_to_restart = jpeg_resync_to_restart;
    source.term_source = termSource;
    info.src = &source;

    for (int n = 0; n < 16; ++n)
        jpeg_save_markers (&info, JPEG_APP0 + n, 0xFFFF);

    // With no image data required, a stream that ends early suspends instead of failing and the
    // markers saved by then still count. (One that reaches its end marker without any image
    // makes libjpeg drop what it saved: such a stream has no picture to turn anyway.)
    jpeg_read_header (&info, FALSE);

    SegmentView segment;
    for (auto marker = info.marker_list; marker != nullptr; marker = marker->next)
    {
        if (marker->marker == app1Marker && marker->data_length >= minExifSegmentBytes &&
            std::memcmp (marker->data, "Exif", 4) == 0)
        {
            segment = {marker->data, marker->data_length};
            break;
        }
    }

    ImageOrientation result;
    if (segment.data != nullptr)
        result = orientationFromSegment (segment);

    jpeg_destroy_decompress (&info);
    return result;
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
    return findOrientation (static_cast<const std::uint8_t*> (bytes), size);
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

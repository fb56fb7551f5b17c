#pragma once

// Builds EXIF segments (TIFF directories in either byte order) and JPEG marker streams in
// memory, so that tests and the fuzz seed generator can lay out well-formed and hostile
// structures byte by byte.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace brevane::test
{

namespace exif
{
constexpr std::uint16_t byteType = 1;
constexpr std::uint16_t asciiType = 2;
constexpr std::uint16_t shortType = 3;
constexpr std::uint16_t longType = 4;
constexpr std::uint16_t rationalType = 5;
constexpr std::uint16_t undefinedType = 7;
constexpr std::uint16_t slongType = 9;
constexpr std::uint16_t srationalType = 10;

constexpr std::uint16_t orientationTag = 274;
constexpr std::uint16_t exifPointerTag = 34665;
constexpr std::uint16_t gpsPointerTag = 34853;
constexpr std::uint16_t interopPointerTag = 40965;
} // namespace exif

/** One directory entry: values larger than four bytes are placed after the directory and the
    value field points at them, unless @p rawValueField is set, which is written as it stands. */
struct Field
{
    std::uint16_t tag = 0;
    std::uint16_t type = 0;
    std::uint32_t count = 0;
    std::vector<std::uint8_t> value; // in the segment's byte order
    bool rawValueField = false;
    std::uint32_t valueField = 0;
};

/** A TIFF structure under construction. Offsets are counted from the byte-order mark. */
class TiffBuilder
{
public:
    explicit TiffBuilder (bool bigEndianOrder)
        : bigEndian (bigEndianOrder)
    {
        const char* mark = bigEndian ? "MM" : "II";
        bytes.push_back (static_cast<std::uint8_t> (mark[0]));
        bytes.push_back (static_cast<std::uint8_t> (mark[1]));
        append16 (42);
        append32 (0); // first directory, set by setFirstDirectory
    }

    std::size_t size() const { return bytes.size(); }

    void setFirstDirectory (std::uint32_t offset) { put32 (4, offset); }

    /** Appends a directory (and its out-of-line values) and returns its offset. */
    std::uint32_t addDirectory (const std::vector<Field>& fields, std::uint32_t next = 0)
    {
        if (bytes.size() % 2 != 0)
            bytes.push_back (0);
        const auto at = static_cast<std::uint32_t> (bytes.size());
        append16 (static_cast<std::uint16_t> (fields.size()));
        std::vector<std::pair<std::size_t, const Field*>> outOfLine;
        for (const auto& f : fields)
        {
            append16 (f.tag);
            append16 (f.type);
            append32 (f.count);
            if (f.rawValueField)
                append32 (f.valueField);
            else if (f.value.size() > 4)
            {
                outOfLine.emplace_back (bytes.size(), &f);
                append32 (0);
            }
            else
            {
                auto field = f.value;
                field.resize (4, 0);
                bytes.insert (bytes.end(), field.begin(), field.end());
            }
        }
        append32 (next);
        for (const auto& [fieldAt, f] : outOfLine)
        {
            put32 (fieldAt, static_cast<std::uint32_t> (bytes.size()));
            bytes.insert (bytes.end(), f->value.begin(), f->value.end());
        }
        return at;
    }

    /** Where the value field of entry @p index of the directory at @p directory lies. */
    static std::uint32_t valueFieldOf (std::uint32_t directory, std::uint32_t index)
    {
        return directory + 2 + 12 * index + 8;
    }

    /** Where the next-directory offset of a directory with @p entries entries lies. */
    static std::uint32_t nextFieldOf (std::uint32_t directory, std::uint32_t entries)
    {
        return directory + 2 + 12 * entries;
    }

    void put16 (std::size_t at, std::uint16_t v)
    {
        const auto b = encode16 (v);
        std::copy (b.begin(), b.end(), bytes.begin() + static_cast<std::ptrdiff_t> (at));
    }

    void put32 (std::size_t at, std::uint32_t v)
    {
        const auto b = encode32 (v);
        std::copy (b.begin(), b.end(), bytes.begin() + static_cast<std::ptrdiff_t> (at));
    }

    void append16 (std::uint16_t v)
    {
        const auto b = encode16 (v);
        bytes.insert (bytes.end(), b.begin(), b.end());
    }

    void append32 (std::uint32_t v)
    {
        const auto b = encode32 (v);
        bytes.insert (bytes.end(), b.begin(), b.end());
    }

    void appendBytes (const std::vector<std::uint8_t>& more)
    {
        bytes.insert (bytes.end(), more.begin(), more.end());
    }

    //==============================================================================
    std::vector<std::uint8_t> encode16 (std::uint16_t v) const
    {
        const auto hi = static_cast<std::uint8_t> (v >> 8);
        const auto lo = static_cast<std::uint8_t> (v);
        return bigEndian ? std::vector<std::uint8_t>{hi, lo} : std::vector<std::uint8_t>{lo, hi};
    }

    std::vector<std::uint8_t> encode32 (std::uint32_t v) const
    {
        std::vector<std::uint8_t> out;
        for (int i = 0; i < 4; ++i)
            out.push_back (static_cast<std::uint8_t> (v >> (bigEndian ? 24 - 8 * i : 8 * i)));
        return out;
    }

    Field shortField (std::uint16_t tag, std::vector<std::uint16_t> values) const
    {
        Field f{tag, exif::shortType, static_cast<std::uint32_t> (values.size()), {}};
        for (auto v : values)
            for (auto b : encode16 (v))
                f.value.push_back (b);
        return f;
    }

    Field longField (std::uint16_t tag, std::vector<std::uint32_t> values,
                     std::uint16_t type = exif::longType) const
    {
        Field f{tag, type, static_cast<std::uint32_t> (values.size()), {}};
        for (auto v : values)
            for (auto b : encode32 (v))
                f.value.push_back (b);
        return f;
    }

    Field rationalField (std::uint16_t tag, std::uint32_t numerator, std::uint32_t denominator,
                         std::uint16_t type = exif::rationalType) const
    {
        Field f = longField (tag, {numerator, denominator}, type);
        f.count = 1;
        return f;
    }

    static Field bytesField (std::uint16_t tag, std::uint16_t type,
                             std::vector<std::uint8_t> values)
    {
        return {tag, type, static_cast<std::uint32_t> (values.size()), std::move (values)};
    }

    static Field asciiField (std::uint16_t tag, const std::string& text)
    {
        std::vector<std::uint8_t> v (text.begin(), text.end());
        v.push_back (0);
        return bytesField (tag, exif::asciiType, std::move (v));
    }

    /** An entry whose value field holds @p valueField as it stands (pointers, odd counts). */
    static Field rawField (std::uint16_t tag, std::uint16_t type, std::uint32_t count,
                           std::uint32_t valueField)
    {
        Field f{tag, type, count, {}};
        f.rawValueField = true;
        f.valueField = valueField;
        return f;
    }

    /** The APP1 data: "Exif", two zero bytes, the TIFF structure. */
    std::vector<std::uint8_t> segment() const
    {
        std::vector<std::uint8_t> out{'E', 'x', 'i', 'f', 0, 0};
        out.insert (out.end(), bytes.begin(), bytes.end());
        return out;
    }

    std::vector<std::uint8_t> bytes;

private:
    bool bigEndian;
};

/** A segment whose first directory holds a single Orientation entry (SHORT). */
inline std::vector<std::uint8_t> orientationSegment (bool bigEndian, std::uint16_t value)
{
    TiffBuilder tiff (bigEndian);
    tiff.setFirstDirectory (tiff.addDirectory ({tiff.shortField (exif::orientationTag, {value})}));
    return tiff.segment();
}

/** A JPEG marker stream: SOI and each (marker code, data) segment, then EOI when @p withEnd.
    By default the stream stops right after the segments, like a file cut after its header:
    libjpeg drops the markers it saved when a stream reaches EOI without any image. */
inline std::vector<std::uint8_t>
jpegStream (const std::vector<std::pair<std::uint8_t, std::vector<std::uint8_t>>>& segments,
            bool withEnd = false)
{
    std::vector<std::uint8_t> out{0xFF, 0xD8};
    for (const auto& [marker, data] : segments)
    {
        const auto length = data.size() + 2;
        out.push_back (0xFF);
        out.push_back (marker);
        out.push_back (static_cast<std::uint8_t> (length >> 8));
        out.push_back (static_cast<std::uint8_t> (length));
        out.insert (out.end(), data.begin(), data.end());
    }
    if (withEnd)
    {
        out.push_back (0xFF);
        out.push_back (0xD9);
    }
    return out;
}

} // namespace brevane::test

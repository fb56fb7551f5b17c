/*
 * Checks how the JPEG and EXIF readers find an orientation and list the entries of a segment.
 * Inputs are built byte by byte with the helper builders, encoded on the spot with JUCE, or loaded
 * from shared photographs. Most cases are tables: a function returns named cases, one
 * parameterised test runs each of them, and the name becomes part of the test name. Some tests go
 * through readJpegOrientation with a whole stream. Others call readExifEntries,
 * findExifOrientation and exifValueText directly, so that a failure points at one stage. Malformed
 * input is expected to give fewer entries or the default orientation, and loops must end.
 */
#include "image/decoders/JpegOrientation.h"

#include "helpers/ExifBuilder.h"
#include "helpers/SharedFixtures.h"

#include <juce_graphics/juce_graphics.h>

#include <gtest/gtest.h>

#include <functional>
#include <numeric>
#include <string>
#include <vector>

namespace brevane
{
namespace
{

using test::Field;
using test::jpegStream;
using test::orientationSegment;
using test::TiffBuilder;
namespace exif = test::exif;

using Bytes = std::vector<std::uint8_t>;

// Second bytes of the JPEG markers, which follow 0xFF in a stream. The cases expect an orientation
// from an APP1 segment only; the other two markers carry segments that the reader has to pass
// over.
constexpr std::uint8_t app0 = 0xE0, app1 = 0xE1, app2 = 0xE2;
constexpr std::uint16_t makeTag = 0x010F, modelTag = 0x0110, softwareTag = 0x0131;

ImageOrientation orientationOf (const Bytes& jpeg)
{
    return readJpegOrientation (jpeg.data(), jpeg.size());
}

// The reference table for values 2 to 8 as a pair of turn in degrees and flip. Values outside it,
// such as 0, 1, 9 and 65535, share the default, so an unknown value is expected to leave the
// picture as it is.
ImageOrientation expectedFor (unsigned value)
{
    switch (value)
    {
        case 2:
            return {0.0f, true};
        case 3:
            return {180.0f, false};
        case 4:
            return {180.0f, true};
        case 5:
            return {90.0f, true};
        case 6:
            return {90.0f, false};
        case 7:
            return {270.0f, true};
        case 8:
            return {270.0f, false};
        default:
            return {};
    }
}

Bytes jpegWithExif (const Bytes& segment)
{
    return jpegStream ({{app1, segment}});
}

// Takes the segment payload, starting at the Exif identifier, and not a JPEG stream. This lets a
// test look at the entry list without the marker parsing in front of it.
std::vector<ExifEntry> entriesOf (const Bytes& segment)
{
    std::vector<ExifEntry> entries;
    readExifEntries (segment.data(), segment.size(), entries);
    return entries;
}

// Keeps the order of the list, so comparing the result with a literal vector checks the reading
// order and the absence of repeats as well as the tags.
std::vector<std::uint32_t> tagsOf (const std::vector<ExifEntry>& entries)
{
    std::vector<std::uint32_t> tags;
    for (const auto& e : entries)
        tags.push_back (e.tag);
    return tags;
}

// Each argument is evaluated once, into a copy, and the two fields are compared separately so that
// a failure shows which one differs. The preprocessor splits arguments at commas inside braces, so
// an expected value such as ImageOrientation{90.0f, false} has to be wrapped in parentheses by the
// caller.
#define EXPECT_ORIENTATION(actual, expected)                                                       \
    do                                                                                             \
    {                                                                                              \
        const auto a_ = (actual);                                                                  \
        const auto e_ = (expected);                                                                \
        EXPECT_EQ (a_.rotation, e_.rotation);                                                      \
        EXPECT_EQ (a_.mirrored, e_.mirrored);                                                      \
    } while (false)

//==============================================================================
// Every value of the Orientation entry, in both byte orders, through the whole reader.
struct ValueCase
{
    bool bigEndian;
    std::uint16_t value;
};

// GoogleTest finds this overload through the parameter's namespace, so it has to stay in the same
// namespace as ValueCase. Without it a failing case would be printed as raw bytes.
void PrintTo (const ValueCase& c, std::ostream* out)
{
    *out << (c.bigEndian ? "MM " : "II ") << c.value;
}

class OrientationValueTest : public testing::TestWithParam<ValueCase>
{
};

TEST_P (OrientationValueTest, MapsToTurnAndFlip)
{
    const auto [bigEndian, value] = GetParam();
    EXPECT_ORIENTATION (orientationOf (jpegWithExif (orientationSegment (bigEndian, value))),
                        expectedFor (value));
}

// Gives 2 x 11 = 22 cases. Both byte orders matter because a value read the wrong way round falls
// out of range: 6 stored as 00 06 would become 0x0600, which is 1536, and map to the default. The
// values 0, 9 and 65535 test the range from outside.
std::vector<ValueCase> valueCases()
{
    std::vector<ValueCase> cases;
    for (const bool bigEndian : {false, true})
        for (const std::uint16_t value : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 65535})
            cases.push_back ({bigEndian, value});
    return cases;
}

// Names such as II6 or MM65535 are built from both fields, because GoogleTest requires the names
// in one suite to be unique and free of blanks and punctuation.
INSTANTIATE_TEST_SUITE_P (Values, OrientationValueTest, testing::ValuesIn (valueCases()),
                          [] (const testing::TestParamInfo<ValueCase>& p) {
                              return std::string (p.param.bigEndian ? "MM" : "II") +
                                     std::to_string (p.param.value);
                          });

//==============================================================================
// Where the entry sits, how it is stored, and which segment counts.
struct StreamCase
{
    std::string name;
    // Called inside the running test, so listing the cases builds no streams. The lambdas outlive
    // streamCases(), which is why they capture by value; a captured reference to one of its locals
    // would dangle.
    std::function<Bytes()> make;
    ImageOrientation expected;
};

/** IFD0 holding @p fields, then the directories that @p children lists, each reached from the
    value field of the IFD0 entry at the given index. */
Bytes withSubDirectories (bool bigEndian, std::vector<Field> fields,
                          const std::vector<std::pair<std::uint32_t, std::vector<Field>>>& children)
{
    // A child's offset is known only once it has been added, after IFD0. The pointer entries are
    // therefore written with a placeholder first and patched here. The index counts from 0 in the
    // order of the given fields, so inserting a field ahead of a pointer means changing the index
    // in the case too.
    TiffBuilder t (bigEndian);
    const auto ifd0 = t.addDirectory (fields);
    t.setFirstDirectory (ifd0);
    for (const auto& [index, childFields] : children)
    {
        const auto child = t.addDirectory (childFields);
        t.put32 (TiffBuilder::valueFieldOf (ifd0, index), child);
    }
    return t.segment();
}

std::vector<StreamCase> streamCases()
{
    // Used only to make little-endian fields. It has to agree with the false that the cases pass
    // for the segment they put these fields into.
    const TiffBuilder ii (false);
    const auto orientation = [ii] (std::uint16_t v)
    { return ii.shortField (exif::orientationTag, {v}); };
    // One LONG with the value 0 as a placeholder. The case has to overwrite it with the offset of
    // a real directory.
    const auto pointer = [] (std::uint16_t tag)
    { return TiffBuilder::rawField (tag, exif::longType, 1, 0); };
    const auto text = [] (std::uint16_t tag, const std::string& s)
    { return TiffBuilder::asciiField (tag, s); };

    return {
        {"ExifDirectoryOnly",
         [=]
         {
             return jpegWithExif (withSubDirectories (
                 false, {text (makeTag, "Maker"), pointer (exif::exifPointerTag)},
                 {{1, {orientation (6)}}}));
         },
         {90.0f, false}},
        {"ExifDirectoryOnlyBigEndian",
         []
         {
             // The field comes from a big-endian builder to match the true passed below. A
             // little-endian field in this segment would turn the 8 into 0x0800, which is 2048.
             const TiffBuilder mm (true);
             return jpegWithExif (withSubDirectories (
                 true, {TiffBuilder::rawField (exif::exifPointerTag, exif::longType, 1, 0)},
                 {{0, {mm.shortField (exif::orientationTag, {8})}}}));
         },
         {270.0f, false}},
        {"GpsDirectoryIgnored",
         [=]
         {
             // The only orientation sits behind the GPS pointer, and the default is expected: an
             // entry there describes something other than the picture for this reader.
             return jpegWithExif (withSubDirectories (false, {pointer (exif::gpsPointerTag)},
                                                      {{0, {orientation (6)}}}));
         },
         {}},
        {"GpsIgnoredExifCounts",
         [=]
         {
             // The GPS pointer comes first and leads to a 6, the Exif pointer to a 3. A reader
             // that took the first entry without looking at its directory would answer 90 and not
             // 180.
             return jpegWithExif (withSubDirectories (
                 false, {pointer (exif::gpsPointerTag), pointer (exif::exifPointerTag)},
                 {{0, {orientation (6)}}, {1, {orientation (3)}}}));
         },
         {180.0f, false}},
        {"InteropDirectoryCounts",
         [=]
         {
             // Three levels, built by hand because withSubDirectories only links children to IFD0.
             // The interop directory hangs on entry 1 of the Exif directory, after the software
             // text.
             TiffBuilder t (false);
             const auto ifd0 = t.addDirectory ({pointer (exif::exifPointerTag)});
             t.setFirstDirectory (ifd0);
             const auto exifDir =
                 t.addDirectory ({text (softwareTag, "x"), pointer (exif::interopPointerTag)});
             t.put32 (TiffBuilder::valueFieldOf (ifd0, 0), exifDir);
             t.put32 (TiffBuilder::valueFieldOf (exifDir, 1), t.addDirectory ({orientation (7)}));
             return jpegWithExif (t.segment());
         },
         {270.0f, true}},
        {"NextDirectoryCounts",
         [=]
         {
             TiffBuilder t (false);
             // The following directory is added first because its offset is an argument when the
             // first one is added. The order in the bytes is thus the reverse of the reading
             // order, which is set by setFirstDirectory and the link.
             const auto ifd1 = t.addDirectory ({orientation (5)});
             t.setFirstDirectory (t.addDirectory ({text (makeTag, "Maker")}, ifd1));
             return jpegWithExif (t.segment());
         },
         {90.0f, true}},
        {"FirstDirectoryBeforeExifDirectory",
         [=]
         {
             // The pointer stands ahead of the 6 inside IFD0, yet the 6 has to win over the 3
             // behind the pointer. A reader that descended into a pointer as soon as it met one
             // would answer 180.
             return jpegWithExif (
                 withSubDirectories (false, {pointer (exif::exifPointerTag), orientation (6)},
                                     {{0, {orientation (3)}}}));
         },
         {90.0f, false}},
        {"StoredAsLong",
         [=]
         {
             return jpegWithExif (
                 withSubDirectories (false, {ii.longField (exif::orientationTag, {3})}, {}));
         },
         {180.0f, false}},
        {"StoredAsAscii",
         [=] {
             return jpegWithExif (
                 withSubDirectories (false, {text (exif::orientationTag, "3")}, {}));
         },
         {180.0f, false}},
        {"StoredAsAsciiWithBlanks",
         [=] {
             return jpegWithExif (
                 withSubDirectories (false, {text (exif::orientationTag, " 6  ")}, {}));
         },
         {90.0f, false}},
        {"StoredAsByte",
         [=]
         {
             return jpegWithExif (withSubDirectories (
                 false, {TiffBuilder::bytesField (exif::orientationTag, exif::byteType, {6})}, {}));
         },
         {90.0f, false}},
        {"StoredAsSignedLong",
         [=]
         {
             return jpegWithExif (withSubDirectories (
                 false, {ii.longField (exif::orientationTag, {2}, exif::slongType)}, {}));
         },
         {0.0f, true}},
        {"StoredAsRationalSixHalves",
         [=]
         {
             // 6 / 2 is 3, hence 180 degrees. Taking the numerator alone would give 6 and 90
             // degrees.
             return jpegWithExif (
                 withSubDirectories (false, {ii.rationalField (exif::orientationTag, 6, 2)}, {}));
         },
         {180.0f, false}},
        {"StoredAsSignedRational",
         [=]
         {
             // Both halves are negative, and -16 / -2 is 8, hence 270 degrees. Read as unsigned
             // numbers they would not divide to 8.
             return jpegWithExif (withSubDirectories (
                 false,
                 {ii.rationalField (exif::orientationTag, static_cast<std::uint32_t> (-16),
                                    static_cast<std::uint32_t> (-2), exif::srationalType)},
                 {}));
         },
         {270.0f, false}},
        {"StoredAsUndefined",
         [=]
         {
             // The byte holds a 6, as in StoredAsByte, but with the undefined type it must not
             // count as a number.
             return jpegWithExif (withSubDirectories (
                 false, {TiffBuilder::bytesField (exif::orientationTag, exif::undefinedType, {6})},
                 {}));
         },
         {}},
        {"TwoValues",
         [=]
         {
             // An orientation has to be a single value. With two of them the entry is dropped, and
             // the leading 6 is not used.
             return jpegWithExif (
                 withSubDirectories (false, {ii.shortField (exif::orientationTag, {6, 1})}, {}));
         },
         {}},
        {"NoOrientationEntry",
         [=] { return jpegWithExif (withSubDirectories (false, {text (makeTag, "Maker")}, {})); },
         {}},
        {"TwoSegmentsFirstCounts",
         []
         {
             return jpegStream (
                 {{app1, orientationSegment (false, 6)}, {app1, orientationSegment (true, 8)}});
         },
         {90.0f, false}},
        {"FirstSegmentWithoutOrientationStillCounts",
         [=]
         {
             // The first segment is a complete Exif segment, so it settles the answer even though
             // it has no orientation. The 8 in the second one must not be reached.
             return jpegStream ({{app1, withSubDirectories (false, {text (makeTag, "Maker")}, {})},
                                 {app1, orientationSegment (true, 8)}});
         },
         {}},
        {"ThirteenByteSegmentIgnored",
         []
         {
             // Six bytes of identifier, two of byte order, two for the 42 and only three of the
             // four offset bytes: one short of the 14 that a header needs. Such a segment does not
             // count as the first Exif segment, so the search goes on to the next one, unlike in
             // the case above.
             Bytes shortSegment{'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 42, 0, 8, 0, 0};
             return jpegStream ({{app1, shortSegment}, {app1, orientationSegment (false, 6)}});
         },
         {90.0f, false}},
        {"ThirteenByteSegmentAlone",
         [] {
             return jpegStream (
                 {{app1, Bytes{'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 42, 0, 8, 0, 0}}});
         },
         {}},
        {"XmpPacketIgnored",
         []
         {
             // XMP travels under the same APP1 marker and is told apart by its leading namespace
             // string, which ends in a zero byte. The body mentions an orientation of 8, so an
             // answer of 270 would mean that the packet had been searched as text.
             const std::string xmp = "http://ns.adobe.com/xap/1.0/";
             Bytes packet (xmp.begin(), xmp.end());
             packet.push_back (0);
             const std::string body =
                 "<x:xmpmeta "
                 "xmlns:x='adobe:ns:meta/'><tiff:Orientation>8</tiff:Orientation></x:xmpmeta>";
             packet.insert (packet.end(), body.begin(), body.end());
             return jpegStream ({{app1, packet}, {app1, orientationSegment (false, 6)}});
         },
         {90.0f, false}},
        {"JfifBeforeExif",
         []
         {
             // A JFIF segment normally opens a file, so the reader has to skip by segment length
             // and not expect Exif right after the start marker.
             return jpegStream ({{app0, Bytes{'J', 'F', 'I', 'F', 0, 1, 2, 0, 0, 1, 0, 1, 0, 0}},
                                 {app1, orientationSegment (false, 3)}});
         },
         {180.0f, false}},
        {"ExifInOtherAppMarker",
         [] {
             // The payload is a valid Exif segment; only the marker is wrong, and that is enough
             // for it to be passed over.
             return jpegStream ({{app2, orientationSegment (false, 6)}});
         },
         {}},
        {"StreamEndsInsideSegment",
         []
         {
             // Drops the last byte of the only segment. The whole segment is then refused by the
             // stream reader, whereas readExifEntries, given a shortened segment directly, still
             // returns what it can.
             auto jpeg = jpegStream ({{app1, orientationSegment (false, 6)}});
             jpeg.pop_back();
             return jpeg;
         },
         {}},
        {"FirstDirectoryLoopsToItself",
         [=]
         {
             TiffBuilder t (false);
             const auto ifd0 = t.addDirectory ({orientation (4)});
             // The second argument is the number of entries in the directory, because the offset
             // of the next directory is stored behind the last entry. The 4 must still be found,
             // and the reading must end.
             t.put32 (TiffBuilder::nextFieldOf (ifd0, 1), ifd0);
             t.setFirstDirectory (ifd0);
             return jpegWithExif (t.segment());
         },
         {180.0f, true}},
        {"FirstDirectoryOutOfBounds",
         []
         {
             TiffBuilder t (false);
             t.addDirectory ({t.shortField (exif::orientationTag, {6})});
             // The directory exists but nothing leads to it, so its 6 must not turn up. The offset
             // is also close to 2^32: adding the 18 bytes of a one-entry directory to it in 32
             // bits would wrap round to 2 and look valid.
             t.setFirstDirectory (0xFFFFFFF0);
             return jpegWithExif (t.segment());
         },
         {}},
        {"HugeCountOutOfLine",
         []
         {
             // 0xFFFFFFFF shorts cannot fit in the segment. The offset 8 itself is within bounds,
             // so the count is what has to rule the entry out.
             return jpegWithExif (withSubDirectories (
                 false,
                 {TiffBuilder::rawField (exif::orientationTag, exif::shortType, 0xFFFFFFFF, 8)},
                 {}));
         },
         {}},
    };
}

void PrintTo (const StreamCase& c, std::ostream* out)
{
    *out << c.name;
}

class OrientationStreamTest : public testing::TestWithParam<StreamCase>
{
};

TEST_P (OrientationStreamTest, FindsTheEntryThatCounts)
{
    EXPECT_ORIENTATION (orientationOf (GetParam().make()), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P (Streams, OrientationStreamTest, testing::ValuesIn (streamCases()),
                          [] (const testing::TestParamInfo<StreamCase>& p)
                          { return p.param.name; });

//==============================================================================
TEST (ExifEntries, ListedBreadthFirstWithoutPointersThumbnailOrMakerNote)
{
    // The directories are visited as a queue: IFD0, then the Exif directory and the next directory
    // found there, then the interop directory found in the Exif one. That is why 0x0103 from the
    // next directory comes before 0x0001 in the expected list.
    TiffBuilder t (false);
    const auto pointer = [] (std::uint16_t tag)
    { return TiffBuilder::rawField (tag, exif::longType, 1, 0); };
    const auto ifd1 = t.addDirectory ({t.shortField (0x0103, {6})});
    // Four kinds of entries here and in the Exif directory must be left out: the pointers, 513 and
    // 514, which locate the thumbnail, and 37500, the maker note. The make and model around the
    // pointer show that leaving it out does not disturb its neighbours.
    const auto ifd0 =
        t.addDirectory ({TiffBuilder::asciiField (makeTag, "Maker"), pointer (exif::exifPointerTag),
                         TiffBuilder::asciiField (modelTag, "Model"), t.longField (513, {100}),
                         t.longField (514, {200})},
                        ifd1);
    t.setFirstDirectory (ifd0);
    const auto exifDir =
        t.addDirectory ({t.shortField (exif::orientationTag, {6}),
                         TiffBuilder::bytesField (37500, exif::undefinedType, {1, 2, 3, 4, 5, 6}),
                         pointer (exif::interopPointerTag)});
    t.put32 (TiffBuilder::valueFieldOf (ifd0, 1), exifDir);
    t.put32 (TiffBuilder::valueFieldOf (exifDir, 2),
             t.addDirectory ({TiffBuilder::asciiField (0x0001, "R98")}));

    const auto entries = entriesOf (t.segment());

    EXPECT_EQ (tagsOf (entries), (std::vector<std::uint32_t>{
                                     makeTag, modelTag, exif::orientationTag, 0x0103, 0x0001}));
    // An entry is labelled with the tag of the pointer that led to its directory, and with 0 for
    // IFD0 and for the directory chained after it. The orientation lookup needs this label to pass
    // over GPS entries.
    std::vector<std::uint32_t> directories;
    for (const auto& e : entries)
        directories.push_back (e.directory);
    EXPECT_EQ (directories, (std::vector<std::uint32_t>{0, 0, exif::exifPointerTag, 0,
                                                        exif::interopPointerTag}));
    // Stops here on a wrong size, since the lines below index into the list. The count of 6
    // includes the zero byte after the five letters; the text form drops it.
    ASSERT_EQ (entries.size(), 5u);
    EXPECT_EQ (entries[0].type, exif::asciiType);
    EXPECT_EQ (entries[0].count, 6u);
    EXPECT_EQ (entries[0].data, (Bytes{'M', 'a', 'k', 'e', 'r', 0}));
    EXPECT_EQ (exifValueText (entries[0]), "Maker");
}

TEST (ExifEntries, KeepValuesInTheSegmentsByteOrder)
{
    for (const bool bigEndian : {false, true})
    {
        // The data stay as they were stored, 00 06 or 06 00, and the flag travels with each entry.
        // Code that reads the data has to use the flag; exifValueText does, and writes 6 for both.
        const auto entries = entriesOf (orientationSegment (bigEndian, 6));
        ASSERT_EQ (entries.size(), 1u);
        EXPECT_EQ (entries[0].bigEndian, bigEndian);
        EXPECT_EQ (entries[0].data, bigEndian ? (Bytes{0, 6}) : (Bytes{6, 0}));
        EXPECT_EQ (exifValueText (entries[0]), "6");
    }
}

// Loops through next-directory offsets and pointer tags: every directory is read once.
struct LoopCase
{
    std::string name;
    std::function<Bytes()> make;
    // The tags expected in reading order. A directory read twice would show up as a repeated tag,
    // and a loop that was not noticed would keep the test from ending.
    std::vector<std::uint32_t> tags;
};

std::vector<LoopCase> loopCases()
{
    const auto pointer = [] (std::uint16_t tag)
    { return TiffBuilder::rawField (tag, exif::longType, 1, 0); };
    const auto text = [] (std::uint16_t tag) { return TiffBuilder::asciiField (tag, "t"); };
    return {
        {"NextToItself",
         [=]
         {
             TiffBuilder t (false);
             const auto d = t.addDirectory ({text (1)});
             t.put32 (TiffBuilder::nextFieldOf (d, 1), d);
             t.setFirstDirectory (d);
             return t.segment();
         },
         {1}},
        {"NextChainBackToFirst",
         [=]
         {
             TiffBuilder t (true);
             const auto a = t.addDirectory ({text (1)});
             // The second directory is created with a link back to the first, then the first is
             // patched to lead to the second. Reading has to stop when it comes back to the first.
             const auto b = t.addDirectory ({text (2)}, a);
             t.put32 (TiffBuilder::nextFieldOf (a, 1), b);
             t.setFirstDirectory (a);
             return t.segment();
         },
         {1, 2}},
        {"ExifPointerToFirst",
         [=]
         {
             TiffBuilder t (false);
             const auto d = t.addDirectory ({text (1), pointer (exif::exifPointerTag)});
             t.put32 (TiffBuilder::valueFieldOf (d, 1), d);
             t.setFirstDirectory (d);
             return t.segment();
         },
         {1}},
        {"PointersAmongSubDirectories",
         [=]
         {
             // IFD0 leads to the directory with tag 2, and that one to the directory with tag 3.
             // The latter leads back to the former by its next offset and by a pointer, and to
             // itself by another pointer. Pointers are not listed, so IFD0 adds nothing and 2, 3
             // remain.
             TiffBuilder t (false);
             const auto ifd0 = t.addDirectory ({pointer (exif::exifPointerTag)});
             const auto e = t.addDirectory ({text (2), pointer (exif::gpsPointerTag)});
             const auto g = t.addDirectory (
                 {text (3), pointer (exif::exifPointerTag), pointer (exif::interopPointerTag)}, e);
             t.put32 (TiffBuilder::valueFieldOf (ifd0, 0), e);
             t.put32 (TiffBuilder::valueFieldOf (e, 1), g);
             t.put32 (TiffBuilder::valueFieldOf (g, 1), e);
             t.put32 (TiffBuilder::valueFieldOf (g, 2), g);
             t.setFirstDirectory (ifd0);
             return t.segment();
         },
         {2, 3}},
        {"TwoPointersToOneDirectory",
         [=]
         {
             // No loop here, only two ways to the same place. A check that looked just at the
             // chain of parents would miss it and list 7 twice.
             TiffBuilder t (false);
             const auto ifd0 =
                 t.addDirectory ({pointer (exif::exifPointerTag), pointer (exif::gpsPointerTag)});
             const auto shared = t.addDirectory ({text (7)});
             t.put32 (TiffBuilder::valueFieldOf (ifd0, 0), shared);
             t.put32 (TiffBuilder::valueFieldOf (ifd0, 1), shared);
             t.setFirstDirectory (ifd0);
             return t.segment();
         },
         {7}},
    };
}

void PrintTo (const LoopCase& c, std::ostream* out)
{
    *out << c.name;
}

class ExifLoopTest : public testing::TestWithParam<LoopCase>
{
};

TEST_P (ExifLoopTest, ReadsEachDirectoryOnce)
{
    EXPECT_EQ (tagsOf (entriesOf (GetParam().make())), GetParam().tags);
}

INSTANTIATE_TEST_SUITE_P (Loops, ExifLoopTest, testing::ValuesIn (loopCases()),
                          [] (const testing::TestParamInfo<LoopCase>& p) { return p.param.name; });

TEST (ExifEntries, SizesNeverOverflowNorOutgrowTheSegment)
{
    // Counts whose byte size overflows 32 bits: 4 x (2^30 + 1) is 2^32 + 4, 8 x 2^29 is 2^32.
    TiffBuilder t (false);
    // The last two entries start beyond the segment and must come back empty but still be listed,
    // which is why five entries are expected. The first three start inside it and claim more than
    // there is.
    const auto d =
        t.addDirectory ({TiffBuilder::rawField (0x0101, exif::longType, 0x40000001, 8),
                         TiffBuilder::rawField (0x0102, exif::rationalType, 0x20000000, 8),
                         TiffBuilder::rawField (0x0103, exif::undefinedType, 0xFFFFFFFF, 0),
                         TiffBuilder::rawField (0x0104, exif::asciiType, 0xFFFFFFFF, 0xFFFFFFF0),
                         TiffBuilder::rawField (0x0105, exif::shortType, 3, 0x7FFFFFFF)});
    t.setFirstDirectory (d);
    // Bytes behind the directory, so that the values have something to be cut from.
    t.appendBytes (Bytes (100, 0x41));
    const auto segment = t.segment();
    // Offsets count from the TIFF header, behind the six identifier bytes, so the limit for the
    // data is this size and not that of the segment.
    const auto tiffSize = segment.size() - 6;

    const auto entries = entriesOf (segment);
    ASSERT_EQ (entries.size(), 5u);
    std::size_t total = 0;
    for (const auto& e : entries)
    {
        total += e.data.size();
        exifValueText (e); // must stay inside the data it has
    }
    EXPECT_LE (total, tiffSize);
    // The data run from offset 8 to the end, cut to what exists. Together with the limit on the
    // total, this leaves at most 8 bytes for the other entries.
    EXPECT_EQ (entries[0].data.size(), tiffSize - 8); // out of line, not 4 bytes taken inline
    EXPECT_TRUE (entries[3].data.empty());
    EXPECT_TRUE (entries[4].data.empty());
    EXPECT_EQ (exifValueText (entries[4]), "");
}

TEST (ExifEntries, BytesReusedByManyEntriesAreCutOff)
{
    // 5000 entries all naming the same 60 kB of values: a well-formed segment could never hold
    // that much data, so neither may the list.
    TiffBuilder t (false);
    // The 5000 entries alone take 60000 bytes, so 60000 bytes from offset 8 lie within the segment
    // and each entry is valid on its own. Only a limit on the sum helps: copied in full, the
    // values would take 300 MB.
    std::vector<Field> fields (5000, TiffBuilder::rawField (0x9999, exif::undefinedType, 60000, 8));
    t.setFirstDirectory (t.addDirectory (fields));
    const auto segment = t.segment();

    const auto entries = entriesOf (segment);
    // The start value is a std::size_t because std::accumulate sums in the type of its start
    // value.
    const auto total =
        std::accumulate (entries.begin(), entries.end(), std::size_t{0},
                         [] (std::size_t sum, const ExifEntry& e) { return sum + e.data.size(); });
    EXPECT_LE (total, segment.size() - 6);
}

TEST (ExifEntries, CountPastTheEndStaysBounded)
{
    TiffBuilder t (false);
    const auto d = t.addDirectory ({t.shortField (exif::orientationTag, {6})});
    // Overwrites the entry count at the head of the directory, which now promises 65535 entries
    // while only one was written. The bytes after that one may be read as an entry too, so the
    // test sets an upper limit, one entry per 12 bytes, and not an exact number. The real
    // orientation still has to be found.
    t.put16 (d, 0xFFFF);
    t.setFirstDirectory (d);
    const auto segment = t.segment();

    const auto entries = entriesOf (segment);
    ASSERT_FALSE (entries.empty());
    EXPECT_LE (entries.size(), (segment.size() - 6) / 12);
    EXPECT_ORIENTATION (findExifOrientation (entries), (ImageOrientation{90.0f, false}));
}

TEST (ExifEntries, EveryTruncatedSegmentReadsSafely)
{
    // Mixes inline values, values stored elsewhere, a pointer and a next directory, so that the
    // cuts below fall into each kind of structure at some length.
    TiffBuilder t (true);
    const auto ifd1 = t.addDirectory ({t.rationalField (0x011A, 72, 1)});
    const auto ifd0 =
        t.addDirectory ({TiffBuilder::asciiField (makeTag, "A long maker name"),
                         TiffBuilder::rawField (exif::exifPointerTag, exif::longType, 1, 0),
                         t.shortField (exif::orientationTag, {6})},
                        ifd1);
    t.setFirstDirectory (ifd0);
    t.put32 (TiffBuilder::valueFieldOf (ifd0, 1),
             t.addDirectory ({t.longField (0x9000, {1, 2, 3})}));
    const auto segment = t.segment();

    // Includes length 0 and the full segment. At each cut the list is also turned into text, so
    // entries with shortened data go through exifValueText as well.
    for (std::size_t length = 0; length <= segment.size(); ++length)
    {
        std::vector<ExifEntry> entries;
        readExifEntries (segment.data(), length, entries);
        for (const auto& e : entries)
            exifValueText (e);
        // The entry has to be found as soon as its value field has arrived, even while the next
        // offset behind it and the directories added later are still missing. The sum is 6
        // identifier bytes, the offset of the value field and its 4 bytes.
        const auto found = findExifOrientation (entries);
        // The Orientation entry is whole once its 12 bytes are in.
        const auto whole = 6 + TiffBuilder::valueFieldOf (ifd0, 2) + 4 <= length;
        EXPECT_EQ (found.rotation, whole ? 90.0f : 0.0f) << "length " << length;
    }
    std::vector<ExifEntry> none;
    // A null pointer has to give an empty list even when the length claims 100 bytes.
    readExifEntries (nullptr, 100, none);
    EXPECT_TRUE (none.empty());
}

//==============================================================================
struct TextCase
{
    std::string name;
    ExifEntry entry;
    juce::String text;
};

// Count and data are set independently, so a case can let them disagree. The directory keeps its
// default, and the tag is the orientation, so the same helper also serves the test of
// findExifOrientation.
ExifEntry entry (std::uint32_t type, std::uint32_t count, Bytes data, bool bigEndian = false)
{
    ExifEntry e;
    e.tag = exif::orientationTag;
    e.type = type;
    e.count = count;
    e.bigEndian = bigEndian;
    e.data = std::move (data);
    return e;
}

// Numbers follow the entry's byte order: 34 12 is 0x1234, written as 4660, and FB FF FF FF is -5
// as a signed long. When count and data disagree, the smaller one decides, in whole values: five
// bytes with a count of 5 shorts give two numbers, and five bytes of an eight-byte rational give
// none. ASCII ends at the first zero and is trimmed, and a byte such as 0xE9 becomes one character
// of that code.
std::vector<TextCase> textCases()
{
    return {
        {"Bytes", entry (exif::byteType, 3, {1, 2, 255}), "1 2 255"},
        {"ShortLittle", entry (exif::shortType, 2, {6, 0, 0x34, 0x12}), "6 4660"},
        {"ShortBig", entry (exif::shortType, 1, {0, 6}, true), "6"},
        {"LongBig", entry (exif::longType, 1, {0, 1, 0, 0}, true), "65536"},
        {"LongUnsigned", entry (exif::longType, 1, {0xFF, 0xFF, 0xFF, 0xFF}), "4294967295"},
        {"SignedLong", entry (exif::slongType, 1, {0xFB, 0xFF, 0xFF, 0xFF}), "-5"},
        {"RationalWhole", entry (exif::rationalType, 1, {6, 0, 0, 0, 2, 0, 0, 0}), "3"},
        {"RationalFraction", entry (exif::rationalType, 1, {0, 0, 0, 1, 0, 0, 0, 2}, true), "0.5"},
        {"SignedRational", entry (exif::srationalType, 1, {0xFA, 0xFF, 0xFF, 0xFF, 2, 0, 0, 0}),
         "-3"},
        {"Undefined", entry (exif::undefinedType, 3, {0x0A, 0xFF, 0x00}), "0x0A 0xFF 0x00"},
        {"AsciiUpToZeroTrimmed", entry (exif::asciiType, 8, {' ', 'a', ' ', 'b', ' ', 0, 'c', 0}),
         "a b"},
        {"AsciiWithoutZero", entry (exif::asciiType, 2, {'6', '\n'}), "6"},
        {"AsciiHighBytes", entry (exif::asciiType, 2, {0xE9, 0}),
         juce::String::charToString (0xE9)},
        {"OtherType", entry (11, 1, {1, 2, 3, 4}), ""},
        {"CountBeyondData", entry (exif::shortType, 5, {1, 0, 2, 0, 3}), "1 2"},
        {"DataBeyondCount", entry (exif::shortType, 1, {1, 0, 2, 0}), "1"},
        {"LessThanOneValue", entry (exif::rationalType, 1, {1, 0, 0, 0, 1}), ""},
        {"AsciiCountBeyondData", entry (exif::asciiType, 100, {'o', 'k'}), "ok"},
    };
}

void PrintTo (const TextCase& c, std::ostream* out)
{
    *out << c.name;
}

class ExifValueTextTest : public testing::TestWithParam<TextCase>
{
};

TEST_P (ExifValueTextTest, WritesEachWholeValue)
{
    EXPECT_EQ (exifValueText (GetParam().entry), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P (Types, ExifValueTextTest, testing::ValuesIn (textCases()),
                          [] (const testing::TestParamInfo<TextCase>& p) { return p.param.name; });

TEST (ExifOrientation, GpsDirectoryNeverCountsAndFirstEntryWins)
{
    // Three entries of the same tag that differ in directory and value. The GPS one comes first in
    // the list and is skipped; of the other two the earlier wins, so 8 gives 270 degrees and the 3
    // in the default directory is not used.
    auto gps = entry (exif::shortType, 1, {6, 0});
    gps.directory = exif::gpsPointerTag;
    auto later = entry (exif::shortType, 1, {8, 0});
    later.directory = exif::exifPointerTag;
    auto ignoredLater = entry (exif::shortType, 1, {3, 0});

    EXPECT_ORIENTATION (findExifOrientation ({gps}), ImageOrientation{});
    EXPECT_ORIENTATION (findExifOrientation ({gps, later, ignoredLater}),
                        (ImageOrientation{270.0f, false}));
    EXPECT_ORIENTATION (findExifOrientation ({}), ImageOrientation{});
}

//==============================================================================
juce::File fixture (const juce::String& name)
{
    return test::sharedFixture ("exif-orientation/" + name);
}

// Uses EXPECT_TRUE because the ASSERT macros return without a value and so do not compile in a
// function that returns one. After a failed load the caller therefore carries on with whatever the
// block holds.
Bytes bytesOf (const juce::File& file)
{
    juce::MemoryBlock block;
    EXPECT_TRUE (file.loadFileAsData (block)) << file.getFullPathName();
    const auto* p = static_cast<const std::uint8_t*> (block.getData());
    return Bytes (p, p + block.getSize());
}

TEST (JpegOrientation, RealPhotographs)
{
    BREVANE_REQUIRE_SHARED_FIXTURES ("exif-orientation",
                                     "the orientation of 18 camera photographs is read right");
    // Two series of nine files, 18 in all. The number in the file name is also the orientation
    // value handed to expectedFor, so a new file has to keep to that naming.
    for (const auto* kind : {"Landscape", "Portrait"})
        for (unsigned n = 0; n <= 8; ++n)
        {
            const auto name = juce::String (kind) + "_" + juce::String (n) + ".jpg";
            SCOPED_TRACE (name);
            EXPECT_ORIENTATION (orientationOf (bytesOf (fixture (name))), expectedFor (n));
        }
}

TEST (JpegOrientation, EveryPrefixOfAPhotograph)
{
    BREVANE_REQUIRE_SHARED_FIXTURES ("exif-orientation",
                                     "a photograph cut at every length reads as unturned until "
                                     "its whole EXIF segment is there");
    // JFIF segment (2 + 16), then the EXIF segment (2 + 98): found once that has been read.
    const auto full = bytesOf (fixture ("Landscape_6.jpg"));
    // Start marker 2, JFIF marker 2 and segment 16, Exif marker 2 and segment 98: 120 bytes. The
    // segment lengths include their own two length bytes. At 119 the answer is still 0 degrees,
    // from 120 on it is 90.
    const std::size_t exifEnd = 2 + 2 + 16 + 2 + 98;
    // The lengths are passed on without regard to the size of the file, so the fixture has to be
    // at least 600 bytes long.
    for (std::size_t length = 0; length <= 600; ++length)
    {
        const auto found = readJpegOrientation (full.data(), length);
        EXPECT_EQ (found.rotation, length >= exifEnd ? 90.0f : 0.0f) << "length " << length;
    }
}

TEST (JpegOrientation, EncodedPictureWithSplicedSegment)
{
    juce::Image picture (juce::Image::RGB, 16, 8, true);
    juce::MemoryOutputStream out;
    juce::JPEGImageFormat jpeg;
    ASSERT_TRUE (jpeg.writeImageToStream (picture, out));
    const auto* p = static_cast<const std::uint8_t*> (out.getData());
    const Bytes encoded (p, p + out.getDataSize());

    // jpegStream already supplies a start marker, so the encoded picture is joined on from its
    // third byte. The plain picture is read as well, to show that the answer comes from the added
    // segment and not from the encoder.
    auto withExif = jpegStream ({{app1, orientationSegment (true, 5)}});
    withExif.insert (withExif.end(), encoded.begin() + 2, encoded.end()); // after its SOI
    EXPECT_ORIENTATION (orientationOf (withExif), (ImageOrientation{90.0f, true}));
    EXPECT_ORIENTATION (orientationOf (encoded), ImageOrientation{});
}

TEST (JpegOrientation, OtherPicturesAndNoiseEndQuietly)
{
    juce::Image picture (juce::Image::ARGB, 4, 4, true);
    juce::MemoryOutputStream png;
    ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (picture, png));
    const auto* p = static_cast<const std::uint8_t*> (png.getData());

    const Bytes gif{'G',  'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0x80, 0, 0, 0,    0, 0, 0xFF, 0xFF,
                    0xFF, ',', 0,   0,   0,   0,   1, 0, 1, 0, 0,    2, 2, 0x44, 1, 0, ';'};
    Bytes noise (4096);
    // A fixed seed gives the same noise in each run, so a failure can be repeated.
    juce::Random random (42);
    for (auto& b : noise)
        b = static_cast<std::uint8_t> (random.nextInt (256));
    // With a start marker in front, the noise gets past the first check and reaches the parsing of
    // markers and lengths.
    const Bytes soiThenNoise = [&]
    {
        Bytes b{0xFF, 0xD8};
        b.insert (b.end(), noise.begin(), noise.end());
        return b;
    }();
    // Repeated 0xFF bytes before a marker are allowed as filling. The APP1 segment then states a
    // length of 1, less than the two bytes of the length field itself, so subtracting 2 from it
    // without a check would go below zero.
    const Bytes markersOnly{0xFF, 0xD8, 0xFF, 0xFF, 0xFF, 0xFF, 0xE1, 0x00, 0x01, 0xFF, 0xD9};

    for (const auto& bytes : {Bytes (p, p + png.getDataSize()), gif, noise, soiThenNoise,
                              markersOnly, Bytes{0xFF, 0xD8}})
        EXPECT_ORIENTATION (orientationOf (bytes), ImageOrientation{});
    EXPECT_ORIENTATION (readJpegOrientation (nullptr, 0), ImageOrientation{});
}

} // namespace
} // namespace brevane

// Writes the fuzzers' seed corpus, made with the same builders as the unit tests:
// <folder>/bmp holds small bitmaps of every depth and order, cut short and with refused
// headers; <folder>/exif holds EXIF segments and JPEG streams that carry them; <folder>/picture
// holds small picture files of every kind (each with the byte that chooses its extension last),
// some large enough in pixels to be reduced while they are decoded, and <folder>/gif the GIF
// files among them; <folder>/descriptor holds HID
// report descriptors; <folder>/table device table files.

#include "helpers/BmpBuilder.h"
#include "helpers/DescriptorBuilder.h"
#include "helpers/ExifBuilder.h"
#include "helpers/GifBuilder.h"
#include "helpers/PngBuilder.h"
#include "image/acceptance/FileAcceptance.h"

#include <juce_graphics/juce_graphics.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace
{

namespace fs = std::filesystem;
namespace exif = brevane::test::exif;
using brevane::test::BmpLayout;
using brevane::test::Field;
using brevane::test::TiffBuilder;
using Bytes = std::vector<std::uint8_t>;

// Ends the whole program with status 1 on failure, so callers need no check of their own. A stream
// that failed to open stays failed through the write, so the one test covers both cases.
void write (const fs::path& file, const Bytes& bytes)
{
    std::ofstream out (file, std::ios::binary | std::ios::trunc);
    out.write (reinterpret_cast<const char*> (bytes.data()),
               static_cast<std::streamsize> (bytes.size()));
    if (!out)
    {
        std::fprintf (stderr, "cannot write %s\n", file.c_str());
        std::exit (1);
    }
}

// Builds a layout whose header, palette and rows agree; the odd seeds then alter single fields of
// the result. A negative height means rows stored from the top down: it changes the header alone,
// so heights 3 and -3 give the same three stored rows.
BmpLayout bitmap (int width, int height, int bits, int coloursUsed = 0)
{
    BmpLayout s;
    s.width = width;
    s.height = height;
    s.bits = static_cast<std::uint16_t> (bits);
    s.coloursUsed = static_cast<std::uint32_t> (coloursUsed);
    const auto rows = height < 0 ? -height : height;
    if (bits <= 8)
    {
        // A colour count replaces the size that the depth implies, in either direction: 300
        // entries at 4 bits is more than the 16 a pixel can name, and 2 entries at 8 bits is far
        // fewer than 256.
        const auto entries = coloursUsed != 0 ? coloursUsed : 1 << bits;
        for (int i = 0; i < entries; ++i)
            s.palette.push_back (static_cast<std::uint32_t> (i) * 0x0F1E2Du & 0xFFFFFFu);
    }
    std::vector<std::vector<std::uint32_t>> stored;
    for (int y = 0; y < rows; ++y)
    {
        std::vector<std::uint32_t> row;
        for (int x = 0; x < width; ++x)
        {
            // The multiplication wraps in 32 bits on purpose, giving scattered but repeatable
            // values. At palette depths the remainder keeps the value within the bits of a pixel,
            // not within the palette: the first pixel at 8 bits is 3 * 2654435761 mod 256 = 19,
            // which lies past the end of a 16-entry palette.
            const auto v = static_cast<std::uint32_t> (x * 31 + y * 17 + 3) * 2654435761u;
            row.push_back (bits <= 8 ? v % static_cast<std::uint32_t> (1 << bits) : v);
        }
        stored.push_back (row);
    }
    s.rows = brevane::test::packRows (bits, stored, 0xA5);
    return s;
}

void writeBitmaps (const fs::path& dir)
{
    // A keep of 0 writes the whole file. The size test makes sure that resize can only shorten,
    // since growing would append zero bytes.
    const auto put = [&dir] (const std::string& name, const BmpLayout& s, std::size_t keep = 0)
    {
        auto bytes = brevane::test::buildBmp (s);
        if (keep != 0 && keep < bytes.size())
            bytes.resize (keep);
        write (dir / (name + ".bmp"), bytes);
    };

    for (const int bits : {1, 4, 8, 24, 32})
        for (const int height : {3, -3})
            put ("depth" + std::to_string (bits) + (height < 0 ? "-topdown" : "-bottomup"),
                 bitmap (5, height, bits));

    // Ten 1-bit pixels end inside their second byte, and BMP pads rows to a multiple of four
    // bytes, so unused bits and unused bytes both follow them.
    put ("mono-10-wide", bitmap (10, 2, 1));
    put ("palette-16-of-256", bitmap (7, 2, 8, 16));
    put ("palette-2-of-256", bitmap (4, 2, 8, 2));
    put ("palette-300", bitmap (3, 1, 4, 300));
    // A row holds 33 * 3 = 99 bytes, which leaves one byte of padding.
    put ("wide-odd-24", bitmap (33, 4, 24));
    // The 54 bytes are the 14-byte file header and the 40-byte info header. A row of six 24-bit
    // pixels takes 18 bytes, padded to 20, so the 40 bytes kept after the headers are two rows of
    // the six.
    put ("cut-in-rows", bitmap (6, 6, 24), 54 + 40);
    // Palette entries take four bytes, so 300 bytes hold 75 of the 256 and no pixel follows.
    put ("cut-in-palette", bitmap (4, 4, 8), 54 + 300);
    put ("header-only", bitmap (8, 8, 32), 54);

    // The headers, four palette entries and two padded rows come to 54 + 16 + 8 = 78 bytes, so the
    // offset set here points far past the end.
    auto offset = bitmap (2, 2, 8, 4);
    offset.pixelOffset = 9999;
    put ("offset-ignored", offset);
    auto info124 = bitmap (2, 2, 24);
    info124.infoHeaderSize = 124;
    put ("header-124", info124);
    auto rle = bitmap (2, 2, 8);
    // Compression 1 is BI_RLE8, but the rows stay packed as plain 8-bit pixels, so a decoder that
    // trusted the header would read them as run lengths.
    rle.compression = 1;
    put ("rle8", rle);
    auto sixteen = bitmap (2, 2, 24);
    // Changed after the rows were packed, so the header says 16 bits over rows of 24-bit pixels.
    sixteen.bits = 16;
    put ("depth16", sixteen);
    // The size is claimed after a 1 by 1 bitmap has been built, because passing it to bitmap would
    // make that fill all those pixels. A row of 0x7FFFFFFF pixels at three bytes no longer fits in
    // 32 bits, while the height can still be negated without overflow.
    auto huge = bitmap (1, 1, 24);
    huge.width = 0x7FFFFFFF;
    huge.height = -0x7FFFFFFF;
    put ("huge-claim", huge);
    auto tall = bitmap (1, 1, 1);
    // The claimed 32768 rows of four bytes need 131072 bytes, but a single row is there.
    tall.height = 1 << 15;
    put ("tall-claim", tall);
}

Bytes jpegWith (const Bytes& segment)
{
    return brevane::test::jpegStream ({{0xE1, segment}});
}

// Joins the segment to a picture that a real encoder wrote, so that a decoder can get past the
// metadata to actual image data.
Bytes encodedJpegWith (const Bytes& segment)
{
    juce::Image picture (juce::Image::RGB, 8, 8, true);
    juce::MemoryOutputStream out;
    juce::JPEGImageFormat().writeImageToStream (picture, out);
    const auto* p = static_cast<const std::uint8_t*> (out.getData());
    auto bytes = jpegWith (segment);
    // Skips the encoder's two-byte start-of-image marker, since the stream from jpegWith is
    // already open and must not contain a second one.
    bytes.insert (bytes.end(), p + 2, p + out.getDataSize());
    return bytes;
}

void writeExif (const fs::path& dir)
{
    // Stores the segment twice, bare and inside a JPEG stream, so one set of cases serves both
    // kinds of input.
    const auto put = [&dir] (const std::string& name, const Bytes& segment)
    {
        write (dir / (name + ".exif"), segment);
        write (dir / (name + ".jpg"), jpegWith (segment));
    };

    // 1 to 8 is the full range that EXIF defines for the orientation; with two byte orders and two
    // files per segment this makes 32 files.
    for (const bool bigEndian : {false, true})
        for (std::uint16_t value = 1; value <= 8; ++value)
            put (std::string (bigEndian ? "mm" : "ii") + "-orientation-" + std::to_string (value),
                 brevane::test::orientationSegment (bigEndian, value));

    // A pointer field starts as 0 because its target has no offset until that directory has been
    // added; put32 fills it in afterwards.
    const auto pointer = [] (std::uint16_t tag)
    { return TiffBuilder::rawField (tag, exif::longType, 1, 0); };
    for (const bool bigEndian : {false, true})
    {
        const std::string order = bigEndian ? "mm" : "ii";

        // A camera's usual layout: IFD0 with texts, resolutions and pointers, the Exif, GPS and
        // interoperability directories, and IFD1.
        TiffBuilder t (bigEndian);
        // Added before IFD0 because IFD0 needs its offset for the link to the next directory. Tags
        // 513 and 514 describe the thumbnail, here with offset and length 0.
        const auto ifd1 = t.addDirectory (
            {t.shortField (0x0103, {6}), t.longField (513, {0}), t.longField (514, {0})});
        const auto ifd0 = t.addDirectory (
            {TiffBuilder::asciiField (0x010F, "Maker"), TiffBuilder::asciiField (0x0110, "Model"),
             t.shortField (exif::orientationTag, {6}), t.rationalField (0x011A, 72, 1),
             t.rationalField (0x011B, 72, 1), pointer (exif::exifPointerTag),
             pointer (exif::gpsPointerTag)},
            ifd1);
        // IFD0 was not the first directory added, so the header has to be pointed at it
        // explicitly.
        t.setFirstDirectory (ifd0);
        // The exposure bias is -1/3: the cast keeps the bit pattern of -1, which the signed
        // rational type reads back. The 20 bytes of tag 37500 exceed the four that fit in a
        // directory entry, so they have to lie elsewhere in the segment.
        const auto exifDir = t.addDirectory (
            {TiffBuilder::bytesField (0x9000, exif::undefinedType, {'0', '2', '3', '0'}),
             t.rationalField (0x9204, static_cast<std::uint32_t> (-1), 3, exif::srationalType),
             t.longField (0xA002, {640}, exif::slongType),
             TiffBuilder::bytesField (37500, exif::undefinedType, Bytes (20, 7)),
             pointer (exif::interopPointerTag)});
        // Repeats the orientation tag with 3 where IFD0 has 6, so the value read tells which
        // directory it came from.
        const auto gps =
            t.addDirectory ({TiffBuilder::bytesField (0x0000, exif::byteType, {2, 3, 0, 0}),
                             t.shortField (exif::orientationTag, {3})});
        const auto interop = t.addDirectory ({TiffBuilder::asciiField (0x0001, "R98")});
        // The numbers 5, 6 and 4 are zero-based positions in the field lists above: the Exif and
        // GPS pointers in IFD0 and the interoperability pointer in the Exif directory. Inserting a
        // field before one of them means changing its number here.
        t.put32 (TiffBuilder::valueFieldOf (ifd0, 5), exifDir);
        t.put32 (TiffBuilder::valueFieldOf (ifd0, 6), gps);
        t.put32 (TiffBuilder::valueFieldOf (exifDir, 4), interop);
        put (order + "-camera", t.segment());
        write (dir / (order + "-camera-encoded.jpg"), encodedJpegWith (t.segment()));

        // Loops through the next-directory offset and through pointers.
        TiffBuilder loop (bigEndian);
        const auto a = loop.addDirectory (
            {pointer (exif::exifPointerTag), loop.shortField (exif::orientationTag, {8})});
        const auto b = loop.addDirectory ({pointer (exif::gpsPointerTag)}, a);
        // Closes the loops once both offsets are known: a leads to b through its Exif pointer, b
        // to itself through its GPS pointer and back to a as its next directory, and a to itself
        // as its own next. The 2 is the number of fields in a, because the next-directory offset
        // follows the last entry.
        loop.put32 (TiffBuilder::valueFieldOf (a, 0), b);
        loop.put32 (TiffBuilder::valueFieldOf (b, 0), b);
        loop.put32 (TiffBuilder::nextFieldOf (a, 2), a);
        loop.setFirstDirectory (a);
        put (order + "-loops", loop.segment());

        // Counts and offsets that point past everything.
        TiffBuilder odd (bigEndian);
        // The sizes are chosen to wrap in 32 bits: 0x20000000 rationals of eight bytes make
        // exactly 2^32, which becomes 0, and 0xFFFFFFF0 plus 0xFFFFFFFF wraps as well. Two shorts
        // still fit inside the entry, so the last field holds its values in place, and the first
        // is 0xFFFF or 0x7FFF depending on byte order, neither a valid orientation.
        odd.setFirstDirectory (odd.addDirectory (
            {TiffBuilder::rawField (0x0101, exif::rationalType, 0x20000000, 8),
             TiffBuilder::rawField (0x0102, exif::asciiType, 0xFFFFFFFF, 0xFFFFFFF0),
             TiffBuilder::rawField (exif::orientationTag, exif::shortType, 2, 0x7FFFFFFF)}));
        put (order + "-odd-counts", odd.segment());
    }

    // Six bytes of identifier and seven of the eight-byte TIFF header: the offset of the first
    // directory lacks its last byte.
    put ("thirteen-bytes", Bytes{'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 42, 0, 8, 0, 0});
    const std::string xmp = "http://ns.adobe.com/xap/1.0/";
    Bytes packet (xmp.begin(), xmp.end());
    // The identifier ends with a zero byte, which the string's iterators leave out. XMP and EXIF
    // share the marker 0xE1, so a reader has to tell them apart by this identifier and go on to
    // the second segment.
    packet.push_back (0);
    write (dir / "xmp-then-exif.jpg",
           brevane::test::jpegStream (
               {{0xE1, packet}, {0xE1, brevane::test::orientationSegment (false, 5)}}));
    // The segments disagree in both orientation and byte order, so the result shows which one was
    // used.
    write (dir / "two-segments.jpg",
           brevane::test::jpegStream ({{0xE1, brevane::test::orientationSegment (true, 7)},
                                       {0xE1, brevane::test::orientationSegment (false, 2)}}));
}

void writeDescriptors (const fs::path& dir)
{
    using brevane::test::DescriptorBuilder;
    // 63 and 64 bytes are the two output sizes that the descriptor fuzzer allows once a framing
    // has been chosen, so these seeds start right at that path.
    write (dir / "unnumbered-63", DescriptorBuilder::unnumbered (63, 63));
    write (dir / "unnumbered-64", DescriptorBuilder::unnumbered (64, 64));
    write (dir / "numbered", DescriptorBuilder::numbered ({{1, 8, 8}, {2, 63, 63}, {3, 0, 32}}));
    // Seven fields of one bit leave the input report in the middle of a byte before the 63-byte
    // reports are added. Report size and count are global items, which push saves and pop
    // restores, so the values set in between do not outlast the pop.
    write (dir / "long-items-and-push", DescriptorBuilder()
                                            .usagePage (0xFF00)
                                            .longItem (4)
                                            .extendedUsage (0xFF00, 1)
                                            .application()
                                            .push()
                                            .reportSize (1)
                                            .reportCount (7)
                                            .input()
                                            .pop()
                                            .reports (63, 63)
                                            .endCollection()
                                            .build());
    auto cut = DescriptorBuilder::unnumbered (64, 64);
    // End Collection is a one-byte item, so the first removal leaves the collection open and the
    // second reaches the item before it.
    cut.pop_back();
    cut.pop_back();
    write (dir / "cut-short", cut);
}

void writeTables (const fs::path& dir)
{
    auto put = [&dir] (const char* name, const std::string& text)
    { write (dir / name, Bytes (text.begin(), text.end())); };
    // The second line names the same ids as the first in capitals and without leading zeros, and
    // leaves out most fields.
    put ("every-field.conf",
         "# controllers\n"
         "fffe:0008 type=8 interface=2 usage=ff00:0001 framing=id-byte report-id=3 "
         "name=\"Tarvik #1\"\n"
         "FFFE:8 type=9 framing=payload\n");
    // In order: an id that is not hexadecimal, a missing type, a quote left open, a key that the
    // other table does not use, and a type given twice on a line that ends in CR LF.
    put ("bad-lines.conf", "zzzz:1 type=8\nfffe:0008\nfffe:0008 type=8 name=\"open\n"
                           "1:2 type=8 speed=3\n1:2 type=8 type=8\r\n");
}

Bytes toBytes (const juce::MemoryBlock& block)
{
    const auto* p = static_cast<const std::uint8_t*> (block.getData());
    return {p, p + block.getSize()};
}

Bytes bytesOf (const juce::MemoryOutputStream& out)
{
    const auto* p = static_cast<const std::uint8_t*> (out.getData());
    return {p, p + out.getDataSize()};
}

/** A flat picture with a few coloured stripes, which every format stores in few bytes. */
juce::Image stripedPicture (int width, int height)
{
    juce::Image picture (juce::Image::ARGB, width, height, true);
    // Clearing replaces pixels instead of blending, so the second stripe stays half transparent
    // where it crosses the first, and the rest of the lower half stays fully transparent. At width
    // 7 that stripe is the single column 2; at width 900 it covers columns 300 to 479.
    picture.clear ({0, 0, width, height / 2}, juce::Colour (0xff3060a0));
    picture.clear ({width / 3, 0, width / 5, height}, juce::Colour (0x80ffe000));
    return picture;
}

void writePictures (const fs::path& dir)
{
    namespace gif = brevane::test::gif;
    // The picture target takes an input's last byte for the choice of the file's extension:
    // each seed gets the one of its name.
    const auto put = [&dir] (const std::string& name, Bytes bytes)
    {
        const auto extension = juce::String (name).fromLastOccurrenceOf (".", false, false);
        // An extension missing from the list would give index -1 and be stored as 255, so a new
        // seed needs a name whose extension is listed.
        bytes.push_back (static_cast<std::uint8_t> (
            brevane::supportedExtensions().indexOf (extension.toLowerCase())));
        write (dir / name, bytes);
    };

    for (const auto& [width, height] : {std::pair{7, 5}, {900, 40}})
    {
        const auto picture = stripedPicture (width, height);
        juce::MemoryOutputStream png;
        juce::PNGImageFormat().writeImageToStream (picture, png);
        put ("striped-" + std::to_string (width) + ".png", bytesOf (png));
        juce::MemoryOutputStream jpeg;
        juce::JPEGImageFormat writer;
        writer.setQuality (0.2f);
        // JPEG has no alpha channel, so the picture is converted to RGB first.
        writer.writeImageToStream (picture.convertedToFormat (juce::Image::RGB), jpeg);
        put ("striped-" + std::to_string (width) + ".jpg", bytesOf (jpeg));
    }
    // Interlaced: small enough for empty passes, and wide enough to be reduced while decoded.
    put ("interlaced-palette.png",
         toBytes (brevane::test::pngOfKind (13, 11, PNG_COLOR_TYPE_PALETTE, 4, true, true)));
    put ("interlaced-wide.png",
         toBytes (brevane::test::pngOfKind (1000, 50, PNG_COLOR_TYPE_RGB_ALPHA, 8, true)));

    juce::MemoryOutputStream small;
    juce::JPEGImageFormat().writeImageToStream (juce::Image (juce::Image::RGB, 8, 8, true), small);
    const auto plain = bytesOf (small);
    auto turned = jpegWith (brevane::test::orientationSegment (false, 6));
    // Leaves out the second start-of-image marker, as encodedJpegWith does.
    turned.insert (turned.end(), plain.begin() + 2, plain.end());
    put ("turned.jpg", turned);

    put ("depth8.bmp", brevane::test::buildBmp (bitmap (5, 3, 8)));
    put ("depth24-topdown.bmp", brevane::test::buildBmp (bitmap (5, -3, 24)));
    put ("wide-mono.bmp", brevane::test::buildBmp (bitmap (800, 10, 1)));

    const std::vector<std::uint32_t> colours{0xff0000, 0x00ff00, 0x0000ff, 0xffffff};
    std::vector<int> indexes;
    // The index is row plus column modulo 4, which draws diagonals through all four colours: i = 8
    // is row 1, column 1 and gives 2. The count has to match the 7 by 9 area passed with it.
    for (int i = 0; i < 7 * 9; ++i)
        indexes.push_back ((i / 7 + i % 7) % 4);
    put ("four-colours.gif", gif::Stream (7, 9, colours).pixels (0, 0, 7, 9, indexes).bytes());
    put ("interlaced.gif", gif::Stream (7, 9, colours).pixels (0, 0, 7, 9, indexes, true).bytes());
    // The image reaches row 2 + 9 = 11 on a canvas 10 high, so its last row falls outside. It also
    // brings two colours of its own while the indexes run up to 3.
    put ("transparent-part.gif", gif::Stream (12, 10, colours)
                                     .extension (0xfe, {{'s', 'e', 'e', 'd'}})
                                     .control (2)
                                     .pixels (3, 2, 7, 9, indexes, false, {0x102030, 0x405060})
                                     .bytes());
    const std::vector<int> flat (1000 * 60, 1);
    put ("large-flat.gif", gif::Stream (1000, 60, colours).pixels (0, 0, 1000, 60, flat).bytes());
    // The first two images fill the left and right halves. The third lies within the left half,
    // and the fourth overlaps it from (10, 10) on and crosses into the right half, so the outcome
    // depends on how earlier images were left.
    put ("composed.gif", gif::Stream (40, 30, colours)
                             .pixels (0, 0, 20, 30, std::vector<int> (20 * 30, 1))
                             .control (2, 0, 2)
                             .pixels (20, 0, 20, 30, std::vector<int> (20 * 30, 2), true)
                             .control (-1, 0, 3)
                             .pixels (5, 5, 10, 10, std::vector<int> (10 * 10, 3))
                             .control (0, 10)
                             .pixels (10, 10, 25, 15, std::vector<int> (25 * 15, 0))
                             .bytes());
    // The interlaced image leaves margins of 100 columns and 5 rows on both sides, so its rows
    // have to be placed by its own position as well as by pass.
    put ("large-interlaced-part.gif",
         gif::Stream (1000, 60, colours)
             .control (0)
             .pixels (100, 5, 800, 50, std::vector<int> (800 * 50, 3), true)
             .bytes());
}

} // namespace

/** Usage: brevane_fuzz_seeds <folder>. Returns 0 when every file was written. */
int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf (stderr, "usage: %s <folder>\n", argv[0]);
        return 2;
    }
    const fs::path root (argv[1]);
    std::error_code error;
    fs::create_directories (root / "bmp", error);
    fs::create_directories (root / "exif", error);
    fs::create_directories (root / "descriptor", error);
    fs::create_directories (root / "table", error);
    fs::create_directories (root / "picture", error);
    fs::create_directories (root / "gif", error);
    if (error)
    {
        std::fprintf (stderr, "cannot create %s: %s\n", argv[1], error.message().c_str());
        return 1;
    }
    writeBitmaps (root / "bmp");
    writeExif (root / "exif");
    writeDescriptors (root / "descriptor");
    writeTables (root / "table");
    writePictures (root / "picture");
    // Runs after writePictures, whose files it copies, so the copies still end with the extension
    // byte. Overwriting lets the program run again on the same folder.
    for (const auto& picture : fs::directory_iterator (root / "picture"))
        if (picture.path().extension() == ".gif")
            fs::copy_file (picture.path(), root / "gif" / picture.path().filename(),
                           fs::copy_options::overwrite_existing, error);
    return error ? 1 : 0;
}

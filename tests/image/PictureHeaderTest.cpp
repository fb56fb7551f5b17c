// The limits on what a picture's header may promise (pixels, scans), checked before anything
// is decoded.
#include "image/acceptance/PictureHeader.h"
#include "image/load/ImageLoader.h"

#include "image/PictureTestSupport.h"

#include <gtest/gtest.h>

#include <functional>

namespace brevane
{
namespace
{
using test::ScratchFolder;

// Headers that promise more pixels or scans than any photograph has, built byte by byte.
juce::MemoryBlock pngHeader (std::uint32_t width, std::uint32_t height)
{
    // Builds the signature and one IHDR chunk and stops there, with no image data after it, so a
    // verdict on these bytes can rest on the header alone. Width and height go out big-endian, as
    // PNG stores its numbers.
    juce::MemoryOutputStream out;
    const std::uint8_t signature[] = {0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a, 0x0a};
    out.write (signature, sizeof (signature));
    // The chunk length counts the data alone: 4 bytes of width, 4 of height and the first 5 bytes
    // of rest make 13. The last 4 bytes of rest are the CRC and are not counted.
    out.writeIntBigEndian (13);
    out.write ("IHDR", 4);
    // The cast keeps the bit pattern, so 0x80000000 becomes a negative int but is still written as
    // 80 00 00 00. PNG allows sizes only up to 2^31 - 1, which makes that width invalid rather
    // than merely large.
    out.writeIntBigEndian (static_cast<int> (width));
    out.writeIntBigEndian (static_cast<int> (height));
    const std::uint8_t rest[] = {8, 2, 0, 0, 0, 0, 0, 0, 0}; // RGB, 8 bits; CRC left zero
    out.write (rest, sizeof (rest));
    return out.getMemoryBlock();
}

juce::MemoryBlock gifHeader (int screenWidth, int screenHeight, int imageWidth, int imageHeight)
{
    // A GIF states its size twice, once for the whole screen and once for each image on it. Taking
    // the two separately lets a case put either one over the limit while the other stays at 1 x 1.
    juce::MemoryOutputStream out;
    out.write ("GIF89a", 6);
    // writeShort puts the low byte first, the order GIF uses. The largest size used here, 16385,
    // fits a signed short, so the cast loses nothing.
    out.writeShort (static_cast<short> (screenWidth));
    out.writeShort (static_cast<short> (screenHeight));
    const std::uint8_t flags[] = {0x80, 0, 0, 0xff, 0, 0, 0, 0, 0}; // 2-colour table
    out.write (flags, sizeof (flags));
    const std::uint8_t extension[] = {'!', 0xf9, 4, 0, 0, 0, 0, 0}; // skipped on the way
    out.write (extension, sizeof (extension));
    out.writeByte (',');
    out.writeShort (0);
    out.writeShort (0);
    // The image's own size follows its left and top offsets, both 0. The data bytes after it are
    // the same whatever size is promised.
    out.writeShort (static_cast<short> (imageWidth));
    out.writeShort (static_cast<short> (imageHeight));
    const std::uint8_t rest[] = {0, 2, 2, 0x44, 0x01, 0, ';'};
    out.write (rest, sizeof (rest));
    return out.getMemoryBlock();
}

juce::MemoryBlock jpegHeader (int width, int height, int scans)
{
    // Both the size and the number of scans are set by the caller, so each limit can be tested
    // while the other is respected.
    juce::MemoryOutputStream out;
    const std::uint8_t start[] = {0xff, 0xd8, 0xff, 0xe0, 0, 16, 'J', 'F', 'I', 'F',
                                  0,    1,    1,    0,    0, 1,  0,   1,   0,   0};
    out.write (start, sizeof (start));
    // A progressive frame header with one component. Its length of 11 covers itself and everything
    // after it, but not the two marker bytes. JPEG puts height before width, the reverse of this
    // function's parameters, each high byte first: 16385 becomes 0x40, 0x01. With 0 x 0 the frame
    // is still written but promises no size, which the table expects to be reported as noSize.
    const std::uint8_t frame[] = {0xff,
                                  0xc2,
                                  0,
                                  11,
                                  8,
                                  static_cast<std::uint8_t> (height >> 8),
                                  static_cast<std::uint8_t> (height),
                                  static_cast<std::uint8_t> (width >> 8),
                                  static_cast<std::uint8_t> (width),
                                  1,
                                  1,
                                  0x11,
                                  0};
    out.write (frame, sizeof (frame));
    for (int i = 0; i < scans; ++i)
    {
        // A scan header and entropy-coded bytes with a stuffed 0xFF and a restart marker,
        // neither of which starts a new segment.
        const std::uint8_t scan[] = {0xff, 0xda, 0,    8,    1,    1,    0,    0,   0x3f,
                                     0,    0x12, 0xff, 0x00, 0x34, 0xff, 0xd0, 0x56};
        out.write (scan, sizeof (scan));
    }
    const std::uint8_t end[] = {0xff, 0xd9};
    out.write (end, sizeof (end));
    return out.getMemoryBlock();
}

// One row of the table: how to make the bytes, and what reading them must report. The kind is
// expected even for a refused picture, so a row also shows that the format was recognised before
// the limit was applied.
struct HeaderCase
{
    const char* label;
    std::function<juce::MemoryBlock()> bytes; // made in the test: the table outlives the framework
    PictureKind kind;
    PictureFailure failure; // none: acceptable
};

// GoogleTest prints a parameter through this operator when a case fails. It has to stay in the
// namespace of HeaderCase to be found; otherwise the raw bytes of the struct are printed.
std::ostream& operator<< (std::ostream& out, const HeaderCase& c)
{
    return out << c.label;
}

class PictureHeaderLimits : public testing::TestWithParam<HeaderCase>
{
};

// The limits are inclusive: 16384 x 16384 = 268,435,456 pixels passes, and 16385 x 16384 =
// 268,451,840 does not. In the latter the extra one is in the width. Likewise 100 scans pass and
// 101 are refused.
TEST_P (PictureHeaderLimits, RefusesPicturesBeyondTheLimits)
{
    const auto& c = GetParam();
    // Held in a local because readPictureHeader is given only a raw pointer and a size, so the
    // block has to outlive the call.
    const auto bytes = c.bytes();
    const auto header =
        readPictureHeader (static_cast<const std::uint8_t*> (bytes.getData()), bytes.getSize());
    // Checked apart from the failure because formats share reasons: noSize is expected of both a
    // PNG and a JPEG.
    EXPECT_EQ (header.kind, c.kind);
    EXPECT_EQ (headerFailureOf (header), c.failure);
}

// 16384 x 16384 is exactly 2^28 pixels.
INSTANTIATE_TEST_SUITE_P (
    Headers, PictureHeaderLimits,
    testing::Values (HeaderCase{"png at the limit", [] { return pngHeader (16384, 16384); },
                                PictureKind::png, PictureFailure::none},
                     HeaderCase{"png one row over", [] { return pngHeader (16385, 16384); },
                                PictureKind::png, PictureFailure::tooManyPixels},
                     HeaderCase{"png wider than the format",
                                [] { return pngHeader (0x80000000u, 1); }, PictureKind::png,
                                PictureFailure::noSize},
                     HeaderCase{"gif at the limit",
                                [] { return gifHeader (16384, 16384, 16384, 16384); },
                                PictureKind::gif, PictureFailure::none},
                     HeaderCase{"gif screen over", [] { return gifHeader (16385, 16384, 1, 1); },
                                PictureKind::gif, PictureFailure::tooManyPixels},
                     HeaderCase{"gif image over", [] { return gifHeader (1, 1, 16385, 16384); },
                                PictureKind::gif, PictureFailure::tooManyPixels},
                     HeaderCase{"jpeg at the limit", [] { return jpegHeader (16384, 16384, 1); },
                                PictureKind::jpeg, PictureFailure::none},
                     HeaderCase{"jpeg one row over", [] { return jpegHeader (16385, 16384, 1); },
                                PictureKind::jpeg, PictureFailure::tooManyPixels},
                     HeaderCase{"jpeg with 100 scans", [] { return jpegHeader (64, 64, 100); },
                                PictureKind::jpeg, PictureFailure::none},
                     HeaderCase{"jpeg with 101 scans", [] { return jpegHeader (64, 64, 101); },
                                PictureKind::jpeg, PictureFailure::tooManyScans},
                     HeaderCase{"jpeg without a frame", [] { return jpegHeader (0, 0, 1); },
                                PictureKind::jpeg, PictureFailure::noSize},
                     HeaderCase{"no picture", [] { return juce::MemoryBlock ("hello, world", 12); },
                                PictureKind::unknown, PictureFailure::unknownKind}));

// Complements the handmade JPEGs with one from a real encoder. The table's cases run under the
// prefix Headers/, so this plain test does not mix with their fixture.
TEST (PictureHeaderLimits, ScansOfARealJpegAreCounted)
{
    // A 300 x 200 photograph taken with the camera on its side (EXIF orientation 6).
    const auto bytes = test::jpegWithOrientation (test::detailedPicture (300, 200), 6);
    const auto header =
        readPictureHeader (static_cast<const std::uint8_t*> (bytes.getData()), bytes.getSize());
    EXPECT_EQ (header.kind, PictureKind::jpeg);
    // The size is expected as stored: orientation 6 means a quarter turn, yet width and height are
    // not swapped.
    EXPECT_EQ (header.width, 300);
    EXPECT_EQ (header.height, 200);
    // Only a lower bound, because the number of scans is up to the encoder.
    EXPECT_GE (header.scans, 1);
    EXPECT_EQ (headerFailureOf (header), PictureFailure::none);
}

// A refused header is a failed load, under any of the names the framework would decode it by.
TEST (PictureHeaderLimits, RefusedPictureFailsToOpen)
{
    ScratchFolder scratch;
    // One loader serves all the files, so each load after the first also follows a refused one.
    ImageLoader loader;
    const struct
    {
        const char* name;
        juce::MemoryBlock bytes;
        PictureFailure reason;
    } files[] = {
        {"big.png", pngHeader (16385, 16384), PictureFailure::tooManyPixels},
        {"big.gif", gifHeader (16385, 16384, 1, 1), PictureFailure::tooManyPixels},
        {"big.jpg", jpegHeader (16385, 16384, 1), PictureFailure::tooManyPixels},
        {"scans.png", jpegHeader (64, 64, 101), PictureFailure::tooManyScans},
    };
    for (const auto& file : files)
    {
        SCOPED_TRACE (file.name);
        // Reset for each file. Three entries expect the same reason, so a value left from the
        // previous load could otherwise hide one that was never set.
        auto why = PictureFailure::none;
        EXPECT_EQ (loader.load (scratch.write (file.name, file.bytes).getFullPathName(), &why),
                   LoadOutcome::openFailed);
        EXPECT_EQ (why, file.reason);
    }
}

} // namespace
} // namespace brevane

// What the tool's own JPEG decoder makes of print pictures (four inks), of codings it does not
// read, and of files that end early, JPEG and BMP alike.
#include "PictureTestSupport.h"
#include "helpers/BmpBuilder.h"
#include "image/acceptance/PictureHeader.h"
#include "image/geometry/PictureSize.h"
#include "image/load/ImageLoader.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <tuple>
#include <vector>

#include <jpeglib.h>

namespace brevane
{
namespace
{
using Inks = std::array<std::uint8_t, 4>; // cyan, magenta, yellow, black as stored

/** A 16 x 16 JPEG of one colour given as four stored ink values, coded as @p coding (CMYK or
    YCCK), with or without Adobe's APP14 marker. */
juce::MemoryBlock inkJpeg (Inks stored, J_COLOR_SPACE coding, bool adobeMarker)
{
    // The error manager has to be in place before jpeg_create_compress, which already reports
    // through it. The standard one ends the process on a fatal error, so a mistake in these
    // settings stops the whole test program instead of failing one test.
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error (&errors);
    jpeg_create_compress (&info);
    // With a null buffer and size 0, jpeg_mem_dest allocates the output itself. The pointer and
    // length are final only after jpeg_finish_compress, and the buffer then belongs to this
    // function.
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest (&info, &out, &size);
    info.image_width = 16;
    info.image_height = 16;
    info.input_components = 4;
    info.in_color_space = JCS_CMYK;
    // The order matters here: the defaults are derived from in_color_space, and
    // jpeg_set_colorspace then replaces the coding they chose. Under YCCK libjpeg transforms the
    // first three inks and passes black through; under CMYK all four go in as they are.
    jpeg_set_defaults (&info);
    jpeg_set_colorspace (&info, coding);
    jpeg_set_quality (&info, 100, TRUE);
    // jpeg_set_colorspace turns this flag on for both CMYK and YCCK, so it must be set afterwards
    // or the rows without a marker would get one.
    info.write_Adobe_marker = adobeMarker ? TRUE : FALSE;
    jpeg_start_compress (&info, TRUE);
    std::vector<JSAMPLE> row;
    for (unsigned x = 0; x < info.image_width; ++x)
        row.insert (row.end(), stored.begin(), stored.end());
    // jpeg_write_scanlines advances next_scanline, which ends the loop. The same 64 samples (16
    // pixels of 4 inks) serve for every line.
    while (info.next_scanline < info.image_height)
    {
        JSAMPROW rows[] = {row.data()};
        jpeg_write_scanlines (&info, rows, 1);
    }
    jpeg_finish_compress (&info);
    jpeg_destroy_compress (&info);
    // The block takes its own copy, so the library's buffer can be freed next;
    // jpeg_destroy_compress does not free it.
    juce::MemoryBlock bytes (out, size);
    std::free (out);
    return bytes;
}

struct InkRow
{
    const char* name;
    // Values as handed to the encoder: 255 means full ink without Adobe's marker and no ink with
    // it.
    Inks stored;
    J_COLOR_SPACE coding;
    bool adobeMarker;
    juce::Colour expected;
};

// GoogleTest finds this by argument-dependent lookup and prints the name where it would otherwise
// dump the row's bytes.
void PrintTo (const InkRow& row, std::ostream* out)
{
    *out << row.name;
}

class JpegInks : public testing::TestWithParam<InkRow>
{
};

TEST_P (JpegInks, AreMixedIntoRgbAsPrintedInvertedWhereAdobesMarkerSaysSo)
{
    const auto& row = GetParam();
    const auto bytes = inkJpeg (row.stored, row.coding, row.adobeMarker);
    ImageLoader loader;
    PictureFailure failure = PictureFailure::none;
    ASSERT_EQ (loader.loadFromMemory (bytes.getData(), bytes.getSize(), "jpg", &failure),
               LoadOutcome::ok)
        << reasonText (failure);
    ASSERT_EQ (loader.image.getBounds(), juce::Rectangle<int> (0, 0, 16, 16));
    // The picture is one flat colour, so its first and last pixels stand for the rest.
    for (const auto& point : {juce::Point<int> (0, 0), juce::Point<int> (15, 15)})
    {
        const auto pixel = loader.image.getPixelAt (point.x, point.y);
        EXPECT_TRUE (test::isNear (pixel, row.expected, 3))
            << pixel.toDisplayString (true) << " for " << row.expected.toDisplayString (true);
    }
    EXPECT_FALSE (endedEarly (loader.image));
}

// Each expected channel is (255 - ink) * (255 - black) / 255, after undoing Adobe's inversion.
// Yellow 255 under black 128 gives red and green 255 * 127 / 255 = 127 (0x7f) and blue 0. With the
// marker, a stored black of 127 is 255 - 127 = 128, so the same colour comes out.
INSTANTIATE_TEST_SUITE_P (
    FourInks, JpegInks,
    testing::Values (
        // Without the marker 255 is full ink.
        InkRow{"CmykNoInk", {0, 0, 0, 0}, JCS_CMYK, false, juce::Colour (0xffffffff)},
        InkRow{"CmykCyan", {255, 0, 0, 0}, JCS_CMYK, false, juce::Colour (0xff00ffff)},
        InkRow{"CmykHalfMagenta", {0, 128, 0, 0}, JCS_CMYK, false, juce::Colour (0xffff7fff)},
        InkRow{"CmykYellowUnderHalfBlack",
               {0, 0, 255, 128},
               JCS_CMYK,
               false,
               juce::Colour (0xff7f7f00)},
        InkRow{"CmykBlack", {0, 0, 0, 255}, JCS_CMYK, false, juce::Colour (0xff000000)},
        // Adobe's files store each ink inverted, and say so with the marker.
        InkRow{"AdobeCmykNoInk", {255, 255, 255, 255}, JCS_CMYK, true, juce::Colour (0xffffffff)},
        InkRow{"AdobeCmykCyan", {0, 255, 255, 255}, JCS_CMYK, true, juce::Colour (0xff00ffff)},
        InkRow{"AdobeCmykYellowUnderHalfBlack",
               {255, 255, 0, 127},
               JCS_CMYK,
               true,
               juce::Colour (0xff7f7f00)},
        // YCCK is always Adobe's: the marker says how the inks were transformed.
        InkRow{"YcckRed", {255, 0, 0, 255}, JCS_YCCK, true, juce::Colour (0xffff0000)},
        InkRow{"YcckBlue", {0, 0, 255, 255}, JCS_YCCK, true, juce::Colour (0xff0000ff)},
        InkRow{"YcckBlack", {255, 255, 255, 0}, JCS_YCCK, true, juce::Colour (0xff000000)}),
    [] (const auto& info) { return std::string (info.param.name); });

//==============================================================================
/** A baseline JPEG whose first frame header is changed to @p frame with @p precision. */
juce::MemoryBlock withFrame (std::uint8_t frame, std::uint8_t precision)
{
    auto bytes = test::jpegBytes (test::quadrantPicture (16, 16));
    auto* p = static_cast<std::uint8_t*> (bytes.getData());
    // Writing the bound as i + 4 keeps the precision byte in range and cannot wrap around for a
    // short block.
    for (std::size_t i = 0; i + 4 < bytes.getSize(); ++i)
    {
        // 0xff 0xc0 opens a baseline frame header; two length bytes follow, then the precision,
        // hence offset 4. Only these two bytes change and the scan stays 8-bit baseline, so a
        // refusal has to come from what the header claims.
        if (p[i] == 0xff && p[i + 1] == 0xc0)
        {
            p[i + 1] = frame;
            p[i + 4] = precision;
            break;
        }
    }
    return bytes;
}

TEST (JpegCodings, ThoseTheLibraryDoesNotReadAt8BitsAreRefusedSayingSoNotAsCorrupt)
{
    // An expected value of none means the file must load: 8-bit extended coding can carry the
    // unchanged baseline scan. For lossless at 16 bits the process is the reason reported, not the
    // precision.
    const struct
    {
        const char* name;
        std::uint8_t frame;
        std::uint8_t precision;
        PictureFailure expected;
    } rows[] = {
        {"extended, 12 bits", 0xc1, 12, PictureFailure::unsupportedJpegPrecision},
        {"progressive, 12 bits", 0xc2, 12, PictureFailure::unsupportedJpegPrecision},
        {"lossless", 0xc3, 8, PictureFailure::unsupportedJpegProcess},
        {"lossless, 16 bits", 0xc3, 16, PictureFailure::unsupportedJpegProcess},
        {"hierarchical", 0xc5, 8, PictureFailure::unsupportedJpegProcess},
        {"lossless, arithmetic coding", 0xcb, 8, PictureFailure::unsupportedJpegProcess},
        {"extended, 8 bits", 0xc1, 8, PictureFailure::none},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        const auto bytes = withFrame (row.frame, row.precision);
        ImageLoader loader;
        PictureFailure failure = PictureFailure::none;
        const auto outcome =
            loader.loadFromMemory (bytes.getData(), bytes.getSize(), "jpg", &failure);
        EXPECT_EQ (outcome == LoadOutcome::ok, row.expected == PictureFailure::none);
        EXPECT_EQ (failure, row.expected);
    }
    EXPECT_NE (std::string (reasonText (PictureFailure::unsupportedJpegPrecision)).find ("12-bit"),
               std::string::npos);
    EXPECT_NE (std::string (reasonText (PictureFailure::unsupportedJpegProcess)).find ("lossless"),
               std::string::npos);
}

//==============================================================================
/** A 64 x 64 baseline JPEG with detail in every block. */
juce::MemoryBlock detailedJpeg()
{
    // Noise compresses badly, which makes the scan long next to the headers; the cuts at half and
    // at two thirds of the length are meant to land inside it.
    return test::jpegBytes (test::noisePicture (64, 64));
}

/** A 3 x 4, 24-bit bitmap, bottom row first, each row 9 bytes and 3 of padding. */
std::vector<std::uint8_t> smallBitmap()
{
    test::BmpLayout layout;
    layout.width = 3;
    layout.height = 4;
    layout.rows.assign (4 * 12, 0x80);
    return test::buildBmp (layout);
}

struct EndRow
{
    const char* name;
    // It matters for the bitmaps, whose kind is not recognised by content: ImageLoaderTest expects
    // a bitmap named a.png to be refused.
    const char* extension;
    std::function<juce::MemoryBlock()> bytes;
    bool endedEarly;
};

TEST (PictureEnd, AFileThatEndsInItsPixelDataIsAcceptedWholeSizedAndSaysSo)
{
    // The block is taken by value, so shrinking it leaves the caller's whole; setSize keeps the
    // leading bytes.
    const auto cut = [] (juce::MemoryBlock bytes, std::size_t keep)
    {
        bytes.setSize (keep);
        return bytes;
    };
    const auto bitmap = [] (std::size_t drop)
    {
        auto bytes = smallBitmap();
        bytes.resize (bytes.size() - drop);
        return juce::MemoryBlock (bytes.data(), bytes.size());
    };
    // The bitmap's pixel data is 4 rows of 12 bytes, 48 in all. Dropping 3 loses only padding, so
    // nothing is missing; dropping 5 also takes 2 of the last row's 9 pixel bytes; dropping 48
    // leaves just the headers. The JPEG cuts build the picture twice, once for its bytes and once
    // for its length, and so rely on noisePicture repeating itself.
    const EndRow rows[] = {
        {"whole JPEG", "jpg", detailedJpeg, false},
        {"JPEG without its end marker", "jpg",
         [&] { return cut (detailedJpeg(), detailedJpeg().getSize() - 2); }, false},
        {"JPEG cut in its scan", "jpg",
         [&] { return cut (detailedJpeg(), detailedJpeg().getSize() * 2 / 3); }, true},
        {"whole bitmap", "bmp", [&] { return bitmap (0); }, false},
        {"bitmap without its last row's padding", "bmp", [&] { return bitmap (3); }, false},
        {"bitmap cut in its last row", "bmp", [&] { return bitmap (5); }, true},
        {"bitmap without pixel data", "bmp", [&] { return bitmap (48); }, true},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        const auto bytes = row.bytes();
        ImageLoader loader;
        PictureFailure failure = PictureFailure::none;
        // Ending early is not a failure: even the bitmap with no pixel data must load, with the
        // flag as the only sign.
        ASSERT_EQ (
            loader.loadFromMemory (bytes.getData(), bytes.getSize(), row.extension, &failure),
            LoadOutcome::ok)
            << reasonText (failure);
        EXPECT_EQ (endedEarly (loader.image), row.endedEarly);
        EXPECT_EQ (loader.image.getWidth(), juce::String (row.extension) == "bmp" ? 3 : 64);
    }
}

// The desktop tool and brevane-cli learn it from the one load sequence, also when it reduces
// the picture for the device.
TEST (PictureEnd, TheLoadSequenceSaysSoForTheDevicePicture)
{
    test::ScratchFolder scratch;
    const auto whole = detailedJpeg();
    juce::MemoryBlock cut (whole.getData(), whole.getSize() / 2);
    // The braced list needs both tuples to deduce the same type, and each holds its own copy of
    // the bytes.
    for (const auto& [name, bytes, expected] :
         {std::tuple{"whole.jpg", whole, false}, std::tuple{"cut.jpg", cut, true}})
    {
        SCOPED_TRACE (name);
        ImageLoader loader;
        const auto load =
            test::loadAsTheTool (loader, scratch.write (name, bytes).getFullPathName());
        ASSERT_EQ (load.result.outcome, LoadOutcome::ok);
        // Here the flag is read from the load's result, not asked of the image, and a cut picture
        // must still yield a command with data in it.
        EXPECT_EQ (load.result.endedEarly, expected);
        EXPECT_GT (load.command->length, 0);
    }
}

} // namespace
} // namespace brevane

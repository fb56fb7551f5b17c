// brevane-cli.exe (the Windows build, under Wine) against this build's loader, which brevane-cli
// runs, on the same files: the same status, reason and decode line, the same decoded picture
// (pixel for pixel for BMP and 8-bit PNG, within 1 per channel for 16-bit PNG, within the
// decoders' rounding for JPEG), and a device picture of the same size whose pixels come close.
#include "helpers/BmpBuilder.h"
#include "helpers/CliRun.h"
#include "helpers/GifBuilder.h"
#include "helpers/PngBuilder.h"
#include "helpers/SharedFixtures.h"
#include "image/PictureEncoder.h"
#include "image/PictureLoad.h"
#include "image/PictureTestSupport.h"
#include "protocol/Command.h"
#include "text/AppConstants.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <string>

namespace brevane
{
namespace
{
/** How close the two decoded pictures must be. */
enum class Match
{
    exact,     // BMP, 8-bit PNG: the same decoder or libpng's rules
    withinOne, // 16-bit PNG: each system cuts 16 bits to 8 its own way
    rounding,  // JPEG: decoders that upsample colour otherwise (see minimumJpegPsnr)
};

struct PictureCase
{
    std::string name;
    std::string fileName;
    std::function<juce::MemoryBlock()> bytes; // called in the test, once the framework runs
    Match match = Match::exact;
    bool device = false; // compare the device pictures (convert) too
};

void PrintTo (const PictureCase& c, std::ostream* out)
{
    *out << c.name;
}

juce::MemoryBlock fromVector (const std::vector<std::uint8_t>& bytes)
{
    return {bytes.data(), bytes.size()};
}

juce::MemoryBlock cut (juce::MemoryBlock bytes, std::size_t keep)
{
    bytes.setSize (keep);
    return bytes;
}

namespace gif = test::gif;

const std::vector<std::uint32_t> gifColours{0xff0000, 0x00ff00, 0x0000ff, 0xffffff};

juce::MemoryBlock gifBytes (const gif::Stream& stream)
{
    const auto bytes = stream.bytes();
    return {bytes.data(), bytes.size()};
}

std::vector<int> gifPattern (int width, int height)
{
    std::vector<int> indexes;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            indexes.push_back ((x / 60 + 3 * (y / 50)) % 4);
    return indexes;
}

/** Four images before the first delay, with each disposal and a transparent index. */
gif::Stream composedGif()
{
    return gif::Stream (40, 30, gifColours)
        .pixels (0, 0, 20, 30, std::vector<int> (20 * 30, 1))
        .control (2, 0, 2)
        .pixels (20, 0, 20, 30, gifPattern (20, 30), true)
        .control (-1, 0, 3)
        .pixels (5, 5, 10, 10, std::vector<int> (10 * 10, 3))
        .control (0, 10)
        .pixels (10, 10, 25, 15, gifPattern (25, 15));
}

juce::MemoryBlock bitmap (int bits, std::uint32_t compression = 0)
{
    test::BmpLayout layout;
    layout.width = 13;
    layout.height = -7;
    layout.bits = static_cast<std::uint16_t> (bits);
    layout.compression = compression;
    std::vector<std::vector<std::uint32_t>> rows;
    const auto colours = bits <= 8 ? (1u << bits) : 0x1000000u; // 16 bits: refused unread
    for (std::uint32_t y = 0; y < 7; ++y)
    {
        rows.emplace_back();
        for (std::uint32_t x = 0; x < 13; ++x)
            rows.back().push_back ((x * 7919u + y * 104729u) % colours);
    }
    if (bits <= 8)
        for (std::uint32_t i = 0; i < colours; ++i)
            layout.palette.push_back ((i * 0x10305u) & 0xffffffu);
    layout.rows = test::packRows (bits == 16 ? 24 : bits, rows);
    return fromVector (test::buildBmp (layout));
}

std::vector<PictureCase> generatedCases()
{
    using test::pngOfKind;
    std::vector<PictureCase> cases{
        {"PngRgb", "a.png", [] { return test::pngBytes (test::detailedPicture (300, 200)); },
         Match::exact, true},
        {"PngWithAlpha", "a.png",
         []
         {
             auto picture = test::quadrantPicture (64, 40, juce::Image::ARGB);
             picture.multiplyAllAlphas (0.5f);
             return test::pngBytes (picture);
         },
         Match::exact, true},
        {"PngLargeReducedWhileDecoded", "a.png",
         [] { return test::pngBytes (test::detailedPicture (1800, 1300)); }, Match::exact, true},
        {"PngGrey1", "a.png", [] { return pngOfKind (23, 17, PNG_COLOR_TYPE_GRAY, 1, false); }},
        {"PngGreyAlpha8", "a.png",
         [] { return pngOfKind (23, 17, PNG_COLOR_TYPE_GRAY_ALPHA, 8, false); }},
        {"PngPalette4Transparent", "a.png",
         [] { return pngOfKind (23, 17, PNG_COLOR_TYPE_PALETTE, 4, false, true); }},
        {"PngInterlaced", "a.png", [] { return pngOfKind (23, 17, PNG_COLOR_TYPE_RGB, 8, true); },
         Match::exact, true},
        {"PngRgb16", "a.png", [] { return pngOfKind (23, 17, PNG_COLOR_TYPE_RGB, 16, false); },
         Match::withinOne},
        {"PngRgba16", "a.png",
         [] { return pngOfKind (23, 17, PNG_COLOR_TYPE_RGB_ALPHA, 16, false); }, Match::withinOne},
        {"PngTruncated", "a.png",
         [] { return cut (test::pngBytes (test::detailedPicture (64, 48)), 400); }},
        {"PngCorrupt", "a.png",
         []
         {
             auto bytes = test::pngBytes (test::detailedPicture (64, 48));
             for (std::size_t i = 60; i < 90; ++i)
                 static_cast<std::uint8_t*> (bytes.getData())[i] ^= 0x5a;
             return bytes;
         }},
        {"Jpeg", "a.jpg", [] { return test::jpegBytes (test::detailedPicture (400, 300)); },
         Match::rounding, true},
        {"JpegLargeDecodedAtReducedScale", "a.jpg",
         [] { return test::jpegBytes (test::detailedPicture (2400, 1600)); }, Match::rounding,
         true},
        {"JpegTurnedByItsOrientation", "a.jpg",
         [] { return test::jpegWithOrientation (test::quadrantPicture (300, 200), 6); },
         Match::rounding, true},
        {"JpegMirroredByItsOrientation", "a.jpeg",
         [] { return test::jpegWithOrientation (test::quadrantPicture (300, 200), 7); },
         Match::rounding, true},
        {"JpegNamedPng", "a.png", [] { return test::jpegBytes (test::quadrantPicture (40, 30)); },
         Match::rounding},
        {"Bmp8", "a.bmp", [] { return bitmap (8); }, Match::exact, true},
        {"Bmp24", "a.bmp", [] { return bitmap (24); }, Match::exact, true},
        {"Bmp16Refused", "a.bmp", [] { return bitmap (16); }},
        {"BmpCompressedRefused", "a.bmp", [] { return bitmap (8, 1); }},
        {"Words", "a.png", [] { return juce::MemoryBlock ("not a picture\n", 14); }},
        {"Empty", "a.gif", [] { return juce::MemoryBlock(); }},
        {"GifComposedToTheFirstDelay", "a.gif", [] { return gifBytes (composedGif()); },
         Match::exact, true},
        {"GifInterlacedReduced", "a.gif",
         []
         {
             return gifBytes (gif::Stream (900, 700, gifColours)
                                  .pixels (0, 0, 900, 700, gifPattern (900, 700), true));
         },
         Match::exact, true},
        {"GifTruncated", "a.gif", [] { return cut (gifBytes (composedGif()), 200); }},
        {"GifCorruptData", "a.gif",
         []
         {
             auto bytes = gifBytes (composedGif());
             for (std::size_t i = 60; i < 70; ++i)
                 static_cast<std::uint8_t*> (bytes.getData())[i] ^= 0xff;
             return bytes;
         }},
    };

    // PngSuite's corrupt pictures, which the two systems must refuse for the same reasons, and
    // the kinds the pictures above leave out: grey at 2, 4 and 16 bits, palettes of 2 colours.
    const auto suite = test::sharedFixture ("thirdparty/pngsuite");
    const juce::StringArray kinds{"basn0g02", "basn0g04", "basn0g16", "basn3p01"};
    if (suite.isDirectory())
        for (const auto& file : suite.findChildFiles (juce::File::findFiles, false, "*.png"))
        {
            const auto name = file.getFileNameWithoutExtension();
            if (!kinds.contains (name) && !name.startsWith ("x"))
                continue;
            cases.push_back ({"PngSuite_" + name.toStdString(), "a.png",
                              [file]
                              {
                                  juce::MemoryBlock bytes;
                                  file.loadFileAsData (bytes);
                                  return bytes;
                              },
                              name.endsWith ("16") ? Match::withinOne : Match::exact});
        }
    return cases;
}

/** The decode line brevane-cli prints for a picture it takes, or what it says on standard error
    for one it refuses, and its status: as this build's brevane-cli makes them. */
struct Outcome
{
    int status = 0;
    std::string out;
    std::string err;
};

Outcome expectedOutcome (const PictureLoadResult& result, bool decode)
{
    if (const auto refusal = statusOf (result.outcome))
    {
        auto err = statusTextOf (*refusal).toStdString() + "\n";
        if (result.failure != PictureFailure::none)
            err += std::string ("brevane-cli: ") + reasonText (result.failure) + "\n";
        return {3, {}, err};
    }
    if (!decode)
        return {};
    return {0,
            std::to_string (result.picture.getWidth()) + "x" +
                std::to_string (result.picture.getHeight()) +
                " rotation=" + std::to_string (juce::roundToInt (result.orientation.rotation)) +
                " mirrored=" + (result.orientation.mirrored ? "1" : "0") + "\n",
            {}};
}

// Wine's JPEG decoder upsamples colour without smoothing it, where libjpeg smooths: on sharp
// colour edges the two differ by tens of levels, which puts the detailed test pictures at about
// 33 dB (photographs above 40 dB). A picture placed, fitted or turned otherwise falls far below:
// a shift by one pixel gives under 20 dB, another turn under 12.
constexpr double minimumJpegPsnr = 30.0;

// Wine's JPEG encoder ignores the quality asked for and writes at about 75, where the Linux build
// writes at 100 (Windows itself keeps the quality); a detailed 240 x 240 picture at quality 75
// stays above 30 dB of it.
constexpr double minimumDevicePsnr = 30.0;

class SameAsLinux : public testing::TestWithParam<PictureCase>
{
protected:
    void SetUp() override
    {
        input = scratch.path() + "/" + GetParam().fileName;
        const auto bytes = GetParam().bytes();
        std::ofstream (input, std::ios::binary)
            .write (static_cast<const char*> (bytes.getData()),
                    static_cast<std::streamsize> (bytes.getSize()));
    }

    /** Runs brevane-cli.exe's @p command on the picture; expects what this build makes of it. */
    juce::Image runWindows (const std::string& command, const Outcome& expected)
    {
        const auto output = scratch.path() + "/out." + command;
        const auto run = test::runCli (scratch.path(), {command, input, "-o", output});
        EXPECT_EQ (run.status, expected.status) << run.err;
        EXPECT_EQ (run.out, expected.out);
        EXPECT_EQ (run.err, expected.err);
        return juce::ImageFileFormat::loadFrom (juce::File (output));
    }

    std::string input;
    test::TemporaryFolder scratch;
};

TEST_P (SameAsLinux, DecodedPicture)
{
    ImageLoader loader;
    PictureLoadRequest request;
    request.decodedPicture = true;
    request.onCallingThread = true;
    const auto ours = loadPictureFile (loader, input, request);
    const auto windows = runWindows ("decode", expectedOutcome (ours, true));
    if (ours.outcome != LoadOutcome::ok)
        return;

    // The picture as brevane-cli writes it, and reads back from its PNG.
    juce::MemoryOutputStream png;
    juce::PNGImageFormat().writeImageToStream (ours.picture, png);
    const auto linux = juce::ImageFileFormat::loadFrom (png.getData(), png.getDataSize());
    ASSERT_TRUE (windows.isValid());
    ASSERT_EQ (windows.getBounds(), linux.getBounds());
    EXPECT_EQ (windows.hasAlphaChannel(), linux.hasAlphaChannel());

    if (GetParam().match == Match::rounding)
    {
        EXPECT_GE (test::psnr (windows, linux), minimumJpegPsnr);
        return;
    }
    const int tolerance = GetParam().match == Match::withinOne ? 1 : 0;
    for (int y = 0; y < linux.getHeight(); ++y)
        for (int x = 0; x < linux.getWidth(); ++x)
            ASSERT_TRUE (
                test::isNear (windows.getPixelAt (x, y), linux.getPixelAt (x, y), tolerance))
                << x << ',' << y << ": " << windows.getPixelAt (x, y).toDisplayString (true)
                << " against " << linux.getPixelAt (x, y).toDisplayString (true);
}

class SameDevicePicture : public SameAsLinux
{
};

TEST_P (SameDevicePicture, AsLinux)
{
    ImageLoader loader;
    loader.setFitSize (devicePictureSize, devicePictureSize, pictureScaleStep);
    auto command = std::make_unique<Command> (pictureScaleStep);
    PictureLoadRequest request;
    request.command = command.get();
    request.onCallingThread = true;
    const auto ours = loadPictureFile (loader, input, request);
    ASSERT_EQ (ours.outcome, LoadOutcome::ok);
    const auto windows = runWindows ("convert", expectedOutcome (ours, false));

    const auto linux = juce::ImageFileFormat::loadFrom (command->payload.data(),
                                                        static_cast<std::size_t> (command->length));
    ASSERT_EQ (linux.getBounds(), juce::Rectangle<int> (240, 240));
    ASSERT_EQ (windows.getBounds(), linux.getBounds());
    EXPECT_GE (test::psnr (windows, linux), minimumDevicePsnr);
}

std::vector<PictureCase> deviceCases()
{
    std::vector<PictureCase> cases;
    for (auto& c : generatedCases())
        if (c.device)
            cases.push_back (std::move (c));
    return cases;
}

INSTANTIATE_TEST_SUITE_P (Pictures, SameDevicePicture, testing::ValuesIn (deviceCases()),
                          [] (const testing::TestParamInfo<PictureCase>& p)
                          { return p.param.name; });

INSTANTIATE_TEST_SUITE_P (Pictures, SameAsLinux, testing::ValuesIn (generatedCases()),
                          [] (const testing::TestParamInfo<PictureCase>& p)
                          { return p.param.name; });

} // namespace
} // namespace brevane

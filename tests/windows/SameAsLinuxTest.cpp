// brevane-cli.exe (the Windows build, under Wine with Wine's imaging component disabled) against
// this build's loader, which brevane-cli runs, on the same files: the same status, reason and
// decode line, the same decoded picture to the byte of its PNG, and the same device picture to
// the byte. The two systems read and write pictures with the same libraries, so nothing may
// differ. The files: pictures made here for each kind and each way a file is refused, the
// repository's own pictures, and every picture of the shared corpora when they are set up.
#include "helpers/BmpBuilder.h"
#include "helpers/CliRun.h"
#include "helpers/GifBuilder.h"
#include "helpers/PngBuilder.h"
#include "helpers/SharedFixtures.h"
#include "image/PictureTestSupport.h"
#include "image/encoder/PictureEncoder.h"
#include "image/load/PictureLoad.h"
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
struct PictureCase
{
    std::string name;
    std::string fileName;
    std::function<juce::MemoryBlock()> bytes; // called in the test, once the framework runs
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
        {"PngRgb", "a.png", [] { return test::pngBytes (test::detailedPicture (300, 200)); }},
        {"PngWithAlpha", "a.png",
         []
         {
             auto picture = test::quadrantPicture (64, 40, juce::Image::ARGB);
             picture.multiplyAllAlphas (0.5f);
             return test::pngBytes (picture);
         }},
        {"PngLargeReducedWhileDecoded", "a.png",
         [] { return test::pngBytes (test::detailedPicture (1800, 1300)); }},
        {"PngGrey1", "a.png", [] { return pngOfKind (23, 17, PNG_COLOR_TYPE_GRAY, 1, false); }},
        {"PngGreyAlpha8", "a.png",
         [] { return pngOfKind (23, 17, PNG_COLOR_TYPE_GRAY_ALPHA, 8, false); }},
        {"PngPalette4Transparent", "a.png",
         [] { return pngOfKind (23, 17, PNG_COLOR_TYPE_PALETTE, 4, false, true); }},
        {"PngInterlaced", "a.png", [] { return pngOfKind (23, 17, PNG_COLOR_TYPE_RGB, 8, true); }},
        {"PngRgb16", "a.png", [] { return pngOfKind (23, 17, PNG_COLOR_TYPE_RGB, 16, false); }},
        {"PngRgba16", "a.png",
         [] { return pngOfKind (23, 17, PNG_COLOR_TYPE_RGB_ALPHA, 16, false); }},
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
        {"Jpeg", "a.jpg", [] { return test::jpegBytes (test::detailedPicture (400, 300)); }},
        {"JpegLargeDecodedAtReducedScale", "a.jpg",
         [] { return test::jpegBytes (test::detailedPicture (2400, 1600)); }},
        {"JpegTurnedByItsOrientation", "a.jpg",
         [] { return test::jpegWithOrientation (test::quadrantPicture (300, 200), 6); }},
        {"JpegMirroredByItsOrientation", "a.jpeg",
         [] { return test::jpegWithOrientation (test::quadrantPicture (300, 200), 7); }},
        {"JpegNamedPng", "a.png", [] { return test::jpegBytes (test::quadrantPicture (40, 30)); }},
        {"Bmp8", "a.bmp", [] { return bitmap (8); }},
        {"Bmp24", "a.bmp", [] { return bitmap (24); }},
        {"Bmp16Refused", "a.bmp", [] { return bitmap (16); }},
        {"BmpCompressedRefused", "a.bmp", [] { return bitmap (8, 1); }},
        {"Words", "a.png", [] { return juce::MemoryBlock ("not a picture\n", 14); }},
        {"Empty", "a.gif", [] { return juce::MemoryBlock(); }},
        {"GifComposedToTheFirstDelay", "a.gif", [] { return gifBytes (composedGif()); }},
        {"GifInterlacedReduced", "a.gif",
         []
         {
             return gifBytes (gif::Stream (900, 700, gifColours)
                                  .pixels (0, 0, 900, 700, gifPattern (900, 700), true));
         }},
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

    return cases;
}

/** @p path as a test's name: its letters and digits, every other character an underscore. */
std::string nameOf (const juce::String& path)
{
    std::string name;
    for (const auto c : path.toStdString())
        name += std::isalnum (static_cast<unsigned char> (c)) != 0 ? c : '_';
    return name;
}

/** The case of a picture file that is there already, taken under its own name. */
PictureCase fileCase (const std::string& name, const juce::File& file)
{
    return {name, file.getFileName().toStdString(),
            [file]
            {
                juce::MemoryBlock bytes;
                file.loadFileAsData (bytes);
                return bytes;
            }};
}

/** Every picture file under @p folder, named after its path there. */
void addFilesUnder (const juce::File& folder, const std::string& prefix,
                    std::vector<PictureCase>& cases)
{
    auto files = folder.findChildFiles (juce::File::findFiles, true, "*");
    files.sort();
    for (const auto& file : files)
        if (file.hasFileExtension ("png;jpg;jpeg;gif;bmp"))
            cases.push_back (fileCase (prefix + nameOf (file.getRelativePathFrom (folder)), file));
}

/** The pictures made here, the repository's own, and those of the shared corpora. */
std::vector<PictureCase> allCases()
{
    auto cases = generatedCases();
    const juce::File source (BREVANE_SOURCE_DIR);
    for (const auto* path : {"data/sample.png", "docs/transfer.png", "src/ui/assets/logo.png",
                             "tests/ui/golden/face.png"})
        cases.push_back (fileCase ("Repository_" + nameOf (path), source.getChildFile (path)));
    const auto corpora = test::sharedFixtures();
    if (corpora.isDirectory())
        addFilesUnder (corpora, "Corpus_", cases);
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
    const auto warning = result.endedEarly
                             ? std::string ("brevane-cli: warning: ") + endedEarlyText + "\n"
                             : std::string();
    if (!decode)
        return {0, {}, warning};
    return {0,
            std::to_string (result.picture.getWidth()) + "x" +
                std::to_string (result.picture.getHeight()) +
                " rotation=" + std::to_string (juce::roundToInt (result.orientation.rotation)) +
                " mirrored=" + (result.orientation.mirrored ? "1" : "0") + "\n",
            warning};
}

/** Where two PNG files' pictures first differ, for the message of a failed comparison. */
std::string firstDifference (const juce::MemoryBlock& a, const juce::MemoryBlock& b)
{
    const auto first = juce::ImageFileFormat::loadFrom (a.getData(), a.getSize());
    const auto second = juce::ImageFileFormat::loadFrom (b.getData(), b.getSize());
    if (first.getBounds() != second.getBounds())
        return "pictures of other sizes";
    for (int y = 0; y < first.getHeight(); ++y)
        for (int x = 0; x < first.getWidth(); ++x)
            if (first.getPixelAt (x, y) != second.getPixelAt (x, y))
                return std::to_string (x) + "," + std::to_string (y) + ": " +
                       first.getPixelAt (x, y).toDisplayString (true).toStdString() + " against " +
                       second.getPixelAt (x, y).toDisplayString (true).toStdString();
    return "the same pixels in other bytes";
}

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

    /** Runs brevane-cli.exe's @p command on the picture; expects what this build makes of it, and
        returns the file it wrote. */
    juce::MemoryBlock runWindows (const std::string& command, const Outcome& expected)
    {
        const juce::File output (scratch.path() + "/out." + command);
        const auto run = test::runCli (
            scratch.path(), {command, input, "-o", output.getFullPathName().toStdString()});
        EXPECT_EQ (run.status, expected.status) << command << ": " << run.err;
        EXPECT_EQ (run.out, expected.out) << command;
        EXPECT_EQ (run.err, expected.err) << command;
        juce::MemoryBlock written;
        if (output.existsAsFile())
            output.loadFileAsData (written);
        else // success without a picture would be a failure reported as success
            EXPECT_NE (expected.status, 0) << command << " wrote nothing";
        return written;
    }

    std::string input;
    test::TemporaryFolder scratch;
};

TEST_P (SameAsLinux, DecodedAndDevicePicture)
{
    {
        SCOPED_TRACE ("decode");
        ImageLoader loader;
        PictureLoadRequest request;
        request.decodedPicture = true;
        request.onCallingThread = true;
        const auto ours = loadPictureFile (loader, input, request);
        const auto windows = runWindows ("decode", expectedOutcome (ours, true));
        if (ours.outcome == LoadOutcome::ok)
        {
            // The picture as brevane-cli writes it.
            juce::MemoryOutputStream png;
            juce::PNGImageFormat().writeImageToStream (ours.picture, png);
            const auto linux = png.getMemoryBlock();
            EXPECT_TRUE (windows == linux) << firstDifference (windows, linux);
        }
    }

    SCOPED_TRACE ("convert");
    ImageLoader loader;
    loader.setFitSize (devicePictureSize, devicePictureSize, pictureScaleStep);
    auto command = std::make_unique<Command> (pictureScaleStep);
    PictureLoadRequest request;
    request.devicePicture = true;
    request.onCallingThread = true;
    const auto ours = loadPictureFile (loader, input, request);
    command->encodeRenderedPicture (ours.devicePicture);
    const auto windows = runWindows ("convert", expectedOutcome (ours, false));
    if (ours.outcome == LoadOutcome::ok)
    {
        const juce::MemoryBlock linux (command->payload.data(),
                                       static_cast<std::size_t> (command->length));
        EXPECT_TRUE (windows == linux) << windows.getSize() << " bytes against " << linux.getSize();
    }
}

INSTANTIATE_TEST_SUITE_P (Pictures, SameAsLinux, testing::ValuesIn (allCases()),
                          [] (const testing::TestParamInfo<PictureCase>& p)
                          { return p.param.name; });

// The corpora's pictures are cases of the table above when they are set up; this says so when
// they are not.
TEST (SameAsLinuxCorpora, EveryPicture)
{
    BREVANE_REQUIRE_SHARED_FIXTURES ("thirdparty", "brevane-cli.exe decodes and converts every "
                                                   "picture of the corpora as this build does");
}

} // namespace
} // namespace brevane

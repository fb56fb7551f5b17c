#include "helpers/BmpBuilder.h"
#include "helpers/CliRun.h"
#include "helpers/GifBuilder.h"
#include "image/acceptance/PictureFailure.h"
#include "text/AppConstants.h"

#include <juce_graphics/juce_graphics.h>

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <string>

namespace brevane
{
namespace
{
namespace gif = test::gif;

/** A picture file and what each image command makes of it. */
struct PictureRow
{
    const char* name;
    std::function<gif::Bytes()> bytes; // made in the test: the table outlives the framework
    bool refused;
    const char* decodeLine; // what decode prints for a picture it takes
    PictureFailure reason;  // for a picture it refuses
    bool endsEarly = false; // accepted with the warning that the file ends early
    const char* extension = "gif";
};

/** A 2 x 2 bitmap whose file ends after its first stored row (the bottom one). */
gif::Bytes bitmapCutShort()
{
    test::BmpLayout layout;
    layout.width = 2;
    layout.height = 2;
    layout.rows = {0, 0, 255, 0, 255, 0, 0, 0, 255, 0, 0, 255, 255, 255, 0, 0};
    auto bytes = test::buildBmp (layout);
    bytes.resize (bytes.size() - 8);
    return bytes;
}

/** A 16 x 16 grey JPEG whose frame header says it has 12-bit samples. */
gif::Bytes twelveBitJpeg()
{
    juce::Image picture (juce::Image::RGB, 16, 16, true);
    picture.clear (picture.getBounds(), juce::Colours::grey);
    juce::MemoryOutputStream out;
    juce::JPEGImageFormat().writeImageToStream (picture, out);
    gif::Bytes bytes (static_cast<const std::uint8_t*> (out.getData()),
                      static_cast<const std::uint8_t*> (out.getData()) + out.getDataSize());
    for (std::size_t i = 0; i + 4 < bytes.size(); ++i)
    {
        if (bytes[i] == 0xff && bytes[i + 1] == 0xc0) // baseline frame: extended, 12 bits
        {
            bytes[i + 1] = 0xc1;
            bytes[i + 4] = 12;
            break;
        }
    }
    return bytes;
}

void PrintTo (const PictureRow& row, std::ostream* os)
{
    *os << row.name;
}

class ImageCommands : public testing::TestWithParam<PictureRow>
{
};

// A picture the loader refuses, for whatever reason, ends every image command with status 3
// and the tool's status text, and writes nothing; one it takes gives an output.
TEST_P (ImageCommands, RefusedPictureEndsWithStatus3AndNoOutput)
{
    const auto& row = GetParam();
    test::TemporaryFolder scratch;
    const auto input = scratch.path() + "/picture." + row.extension;
    const auto bytes = row.bytes();
    std::ofstream (input, std::ios::binary)
        .write (reinterpret_cast<const char*> (bytes.data()),
                static_cast<std::streamsize> (bytes.size()));

    for (const auto& command : test::imageCommands())
    {
        SCOPED_TRACE (command);
        const auto output = scratch.path() + "/" + command + ".out";
        const auto run = test::runCli (scratch.path(), {command, input, "-o", output});
        if (row.refused)
        {
            EXPECT_EQ (run.status, 3);
            // The status text, then why.
            EXPECT_EQ (run.err, (AppConstants::openFailedText + "\n").toStdString() +
                                    "brevane-cli: " + reasonText (row.reason) + "\n");
            EXPECT_TRUE (test::fileBytes (output).empty());
        }
        else
        {
            EXPECT_EQ (run.status, 0) << run.err;
            EXPECT_FALSE (test::fileBytes (output).empty());
            const auto warning = std::string ("brevane-cli: warning: ") + endedEarlyText + "\n";
            EXPECT_EQ (run.err.find (warning) != std::string::npos, row.endsEarly) << run.err;
            if (command == "decode")
            {
                EXPECT_EQ (run.out, row.decodeLine);
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P (
    Pictures, ImageCommands,
    testing::Values (
        PictureRow{"screen zero high",
                   [] {
                       return gif::Stream (1, 0, {0, 0xffffff}).bytes();
                   },
                   true, "", PictureFailure::noSize},
        PictureRow{"code size 255",
                   []
                   {
                       return gif::Stream (2, 2, {0, 0xffffff})
                           .image (0, 0, 2, 2,
                                   gif::packCodes (gif::encodeIndexes ({0, 1, 1, 0}, 2), 255))
                           .bytes();
                   },
                   true, "", PictureFailure::corruptData},
        PictureRow{"first code not in the table",
                   [] {
                       return gif::Stream (2, 2, {0, 0xffffff})
                           .image (0, 0, 2, 2, {2, 2, 0xff, 0xff, 0})
                           .bytes();
                   },
                   true, "", PictureFailure::corruptData},
        PictureRow{"image zero high on its screen",
                   [] {
                       return gif::Stream (3, 2, {0, 0xffffff}).image (0, 0, 1, 0, {2, 0}).bytes();
                   },
                   false, "3x2 rotation=0 mirrored=0\n", PictureFailure::none},
        PictureRow{
            "four pixels",
            [] {
                return gif::Stream (2, 2, {0, 0xffffff}).pixels (0, 0, 2, 2, {0, 1, 1, 0}).bytes();
            },
            false, "2x2 rotation=0 mirrored=0\n", PictureFailure::none},
        PictureRow{"bitmap cut short", bitmapCutShort, false, "2x2 rotation=0 mirrored=0\n",
                   PictureFailure::none, true, "bmp"},
        PictureRow{"twelve bit JPEG", twelveBitJpeg, true, "",
                   PictureFailure::unsupportedJpegPrecision, false, "jpg"}),
    [] (const testing::TestParamInfo<PictureRow>& p)
    {
        std::string name = p.param.name;
        for (auto& ch : name)
            if (ch == ' ')
                ch = '_';
        return name;
    });

} // namespace
} // namespace brevane

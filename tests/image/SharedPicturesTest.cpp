// Other people's pictures (the shared third-party fixtures) through the tool's own load paths.

#include "image/acceptance/FileAcceptance.h"
#include "image/encoder/PictureEncoder.h"
#include "image/geometry/PictureSize.h"
#include "image/load/ImageLoader.h"
#include "protocol/Command.h"

#include "helpers/SharedFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace brevane
{
namespace
{
const juce::String gifSuiteFolder = "thirdparty/gif-test-suite";

/** The settings of one picture of the GIF test suite, from its .conf file. */
struct SuiteEntry
{
    juce::String name;
    int width = 0;
    int height = 0;
    juce::String firstFrame; // the .rgba file of the expected first frame; empty when none
};

SuiteEntry readEntry (const juce::File& conf)
{
    SuiteEntry entry{conf.getFileNameWithoutExtension(), 0, 0, {}};
    juce::String section;
    juce::StringArray lines;
    conf.readLines (lines);
    for (const auto& line : lines)
    {
        const auto text = line.trim();
        if (text.startsWith ("["))
        {
            section = text.removeCharacters ("[]");
            continue;
        }
        const auto key = text.upToFirstOccurrenceOf ("=", false, false).trim();
        const auto value = text.fromFirstOccurrenceOf ("=", false, false).trim();
        if (section == "config" && key == "width")
            entry.width = value.getIntValue();
        else if (section == "config" && key == "height")
            entry.height = value.getIntValue();
        else if (section == "frame0" && key == "pixels")
            entry.firstFrame = value;
    }
    return entry;
}

/** The suite's pictures, or one empty entry that skips when the fixtures are not there. */
std::vector<SuiteEntry> suiteEntries()
{
    std::vector<SuiteEntry> entries;
    const auto folder = test::sharedFixture (gifSuiteFolder);
    if (folder.isDirectory())
        for (const auto& conf : folder.findChildFiles (juce::File::findFiles, false, "*.conf"))
            entries.push_back (readEntry (conf));
    std::sort (entries.begin(), entries.end(),
               [] (const auto& a, const auto& b) { return a.name < b.name; });
    if (entries.empty())
        entries.push_back ({"absent", 0, 0, {}});
    return entries;
}

/** What the tool makes of a picture where it deliberately differs from the suite. */
enum class Difference
{
    otherFrame, // a picture of the screen's size, but not the expected frame
    decoded,    // a picture of the screen's size where the suite expects none
    refused,    // no picture where the suite expects one
};

const std::map<juce::String, Difference>& knownDifferences()
{
    static const std::map<juce::String, Difference> differences{
        // Images without a delay between them, which the suite's readers show one by one with
        // a delay of their own. By the GIF89a standard a delay of 0 (or none) lets the decoder
        // go on with the stream at once, so what shows before the first pause is the last
        // image drawn over the others.
        {"animation-no-delays", Difference::otherFrame},
        {"animation-zero-delays", Difference::otherFrame},
        {"gif87a-animation", Difference::otherFrame},
        // A valid picture whose text extension the suite leaves unrendered; the tool ignores
        // the text, as browsers do, and shows the image.
        {"plain-text", Difference::decoded},
        // An LZW minimum code size of 11: the standard gives the code size the number of bits
        // of a colour index, at most 8 (browsers refuse it as well).
        {"max-codes", Difference::refused},
    };
    return differences;
}

class GifTestSuite : public testing::TestWithParam<SuiteEntry>
{
};

// Each picture loads to its expected first frame, pixel for pixel, or is refused where the suite
// expects no frame; the few deliberate differences are listed above.
TEST_P (GifTestSuite, FirstFrameAsExpectedOrRefused)
{
    BREVANE_REQUIRE_SHARED_FIXTURES ("thirdparty/gif-test-suite",
                                     "every GIF of the suite decodes to its expected first frame "
                                     "or is refused where it has none");
    const auto& entry = GetParam();
    const auto folder = test::sharedFixture (gifSuiteFolder);
    const auto file = folder.getChildFile (entry.name + ".gif");

    ImageLoader loader;
    const auto outcome = loader.loadOnCallingThread (file.getFullPathName());
    const auto difference = knownDifferences().find (entry.name);
    if (difference != knownDifferences().end())
    {
        if (difference->second == Difference::refused)
        {
            EXPECT_EQ (outcome, LoadOutcome::openFailed);
            return;
        }
        ASSERT_EQ (outcome, LoadOutcome::ok);
        EXPECT_EQ (loader.image.getWidth(), entry.width);
        EXPECT_EQ (loader.image.getHeight(), entry.height);
        return;
    }
    if (entry.firstFrame.isEmpty())
    {
        EXPECT_EQ (outcome, LoadOutcome::openFailed);
        return;
    }

    ASSERT_EQ (outcome, LoadOutcome::ok);
    const auto& picture = loader.image;
    ASSERT_EQ (picture.getWidth(), entry.width);
    ASSERT_EQ (picture.getHeight(), entry.height);
    juce::MemoryBlock expected;
    ASSERT_TRUE (folder.getChildFile (entry.firstFrame).loadFileAsData (expected));
    ASSERT_EQ (expected.getSize(), static_cast<std::size_t> (entry.width) * entry.height * 4);

    const auto* rgba = static_cast<const juce::uint8*> (expected.getData());
    int wrong = 0;
    for (int y = 0; y < entry.height; ++y)
        for (int x = 0; x < entry.width; ++x, rgba += 4)
        {
            const auto colour = picture.getPixelAt (x, y);
            const auto want = juce::Colour (rgba[0], rgba[1], rgba[2], rgba[3]);
            if (colour != want && wrong++ < 5)
                ADD_FAILURE() << "pixel " << x << ',' << y << ": " << colour.toDisplayString (true)
                              << " instead of " << want.toDisplayString (true);
        }
    EXPECT_EQ (wrong, 0);
}

INSTANTIATE_TEST_SUITE_P (Pictures, GifTestSuite, testing::ValuesIn (suiteEntries()),
                          [] (const testing::TestParamInfo<SuiteEntry>& p)
                          { return p.param.name.replaceCharacters ("-.", "__").toStdString(); });

//==============================================================================
class ThirdPartyFolder : public testing::TestWithParam<const char*>
{
};

/** What `brevane-cli decode` does with a file: the whole picture, written as PNG. */
bool decodeWhole (const juce::String& path, juce::Point<int>& size)
{
    ImageLoader loader;
    if (loader.loadOnCallingThread (path) != LoadOutcome::ok)
        return false;
    EXPECT_GT (loader.image.getWidth(), 0);
    EXPECT_GT (loader.image.getHeight(), 0);
    size = {loader.image.getWidth(), loader.image.getHeight()};
    juce::MemoryOutputStream png;
    EXPECT_TRUE (juce::PNGImageFormat().writeImageToStream (loader.image, png));
    return true;
}

/** What `brevane-cli convert` and `preview` do with a file: the picture reduced for the fit,
    the device picture and the preview. */
bool convert (const juce::String& path, juce::Point<int>& fullSize)
{
    ImageLoader loader;
    loader.setFitSize (devicePictureSize, devicePictureSize, pictureScaleStep);
    if (loader.loadOnCallingThread (path) != LoadOutcome::ok)
        return false;
    fullSize = fullSizeOf (loader.image);
    auto command = std::make_unique<Command> (pictureScaleStep);
    EXPECT_TRUE (command->encodePicture (loader.image, devicePictureSize, devicePictureSize,
                                         loader.orientation.rotation, loader.orientation.mirrored,
                                         loader.extension, Command::payloadCapacity));
    const auto preview = makePreviewPicture (loader.image, devicePictureSize, devicePictureSize,
                                             loader.extension, loader.orientation.rotation,
                                             loader.orientation.mirrored, pictureScaleStep);
    EXPECT_TRUE (preview.isValid());
    return true;
}

// Every picture of a folder through the paths of decode and convert: no crash and no sanitizer
// report (the build's sanitizers stop the test on one), and both paths agree on each file.
TEST_P (ThirdPartyFolder, EveryPictureDecodesAndConvertsOrIsRefusedByBoth)
{
    BREVANE_REQUIRE_SHARED_FIXTURES ("thirdparty",
                                     "every third-party picture goes through decode and convert "
                                     "without a crash or a sanitizer report");
    const auto folder = test::sharedFixture (juce::String ("thirdparty/") + GetParam());
    ASSERT_TRUE (folder.isDirectory());

    int files = 0;
    for (const auto& file : folder.findChildFiles (juce::File::findFiles, true))
    {
        const auto path = file.getFullPathName();
        if (!isSupportedImageFile (path))
            continue;
        SCOPED_TRACE (path);
        ++files;
        juce::Point<int> wholeSize, fittedFullSize;
        const bool decodes = decodeWhole (path, wholeSize);
        const bool converts = convert (path, fittedFullSize);
        EXPECT_EQ (decodes, converts);
        if (decodes && converts)
        {
            EXPECT_EQ (wholeSize, fittedFullSize);
        }
    }
    EXPECT_GT (files, 0);
}

INSTANTIATE_TEST_SUITE_P (Folders, ThirdPartyFolder,
                          testing::Values ("bmpsuite", "pngsuite", "exif-samples",
                                           "gif-test-suite"),
                          [] (const testing::TestParamInfo<const char*>& p)
                          { return juce::String (p.param).replace ("-", "_").toStdString(); });

} // namespace
} // namespace brevane

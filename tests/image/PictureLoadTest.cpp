/*
 * Checks that a single load yields the same command and preview as making each from a separately
 * loaded picture. Each case writes its bytes to a scratch file and loads it twice: once through
 * the helper that returns both products, and once step by step with a second loader. The second
 * loader's picture and orientation feed both the encoder and the preview maker, and the results
 * are compared byte by byte and pixel by pixel.
 */
#include "image/load/PictureLoad.h"
#include "image/encoder/PictureEncoder.h"
#include "protocol/Command.h"

#include "image/PictureTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>

namespace brevane
{
namespace
{
using test::ScratchFolder;

struct LoadCase
{
    const char* name;
    std::function<juce::MemoryBlock()> bytes;
};

std::ostream& operator<< (std::ostream& out, const LoadCase& c)
{
    return out << c.name;
}

// Bounds and format are compared first: an opaque ARGB picture could match an RGB one in every
// colour and still differ. Two null images count as equal.
bool samePixels (const juce::Image& a, const juce::Image& b)
{
    if (a.getBounds() != b.getBounds() || a.getFormat() != b.getFormat())
        return false;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                return false;
    return true;
}

class OneLoad : public testing::TestWithParam<LoadCase>
{
};

// The load fits the picture once for both of its products; each must be exactly what fitting it
// for that product alone gives, so the controller receives the same bytes as before.
TEST_P (OneLoad, MakesThePreviewAndTheDevicePictureOfTheDecodedPicture)
{
    ScratchFolder scratch;
    const auto path = scratch.write (GetParam().name, GetParam().bytes()).getFullPathName();

    ImageLoader loader;
    const auto [command, result] = test::loadAsTheTool (loader, path);
    // Stops the test here on failure, since the comparisons below need both products.
    ASSERT_EQ (result.outcome, LoadOutcome::ok);
    EXPECT_FALSE (loader.image.isValid()); // let go once used

    ImageLoader separate;
    // The fit size is set before the load and uses the same size and step as the encoding and
    // preview calls below.
    separate.setFitSize (devicePictureSize, devicePictureSize, pictureScaleStep);
    ASSERT_EQ (separate.load (path), LoadOutcome::ok);
    const auto& o = separate.orientation;
    auto expected = std::make_unique<Command> (pictureScaleStep);
    expected->encodePicture (separate.image, devicePictureSize, devicePictureSize, o.rotation,
                             o.mirrored, separate.extension);
    // Has to hold before the memcmp, which reads this many bytes from both payloads.
    ASSERT_EQ (command->length, expected->length);
    EXPECT_EQ (std::memcmp (command->payload.data(), expected->payload.data(),
                            static_cast<std::size_t> (expected->length)),
               0);
    EXPECT_TRUE (
        samePixels (result.preview, makePreviewPicture (separate.image, devicePictureSize,
                                                        devicePictureSize, separate.extension,
                                                        o.rotation, o.mirrored, pictureScaleStep)));
}

// Covers a JPEG with an orientation to apply, a large PNG, one with an alpha channel and a GIF.
INSTANTIATE_TEST_SUITE_P (
    Pictures, OneLoad,
    testing::Values (
        LoadCase{"turned.jpg",
                 [] { return test::jpegWithOrientation (test::detailedPicture (900, 1200), 6); }},
        LoadCase{"large.png", [] { return test::pngBytes (test::detailedPicture (2000, 1500)); }},
        LoadCase{"clear.png", []
                 { return test::pngBytes (test::quadrantPicture (300, 200, juce::Image::ARGB)); }},
        LoadCase{"small.gif", [] { return test::redGifBytes(); }}));

} // namespace
} // namespace brevane

/*
 * Checks how a source picture becomes the square device picture and its preview. The tests start
 * with the shrink plan alone, then render through renderPicture and makePreviewPicture to check
 * bands, turns and scaling, and lastly let Command compress the picture into its payload. Quadrant
 * pictures make a wrong turn or offset visible as a wrong colour at a known point, while detailed
 * and noise pictures serve the pixel, similarity and size checks. The fixture photographs also go
 * through ImageLoader, which supplies the orientation and extension the renderer needs. The target
 * is 240 x 240 with a step factor of 0.7 throughout.
 */
#include "image/encoder/PictureEncoder.h"
#include "image/geometry/FitGeometry.h"
#include "image/geometry/PictureSize.h"
#include "image/load/ImageLoader.h"
#include "protocol/Command.h"

#include "helpers/SharedFixtures.h"
#include "image/PictureTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace brevane
{
namespace
{
using Size = juce::Point<int>;

//==============================================================================
struct PlanCase
{
    Size source;
    // One scale serves both sides and each result is truncated: 641 x 480 is scaled by 240 / 641,
    // so the height 179.7 becomes 179.
    Size fitted;
    // Half of the space left on each axis, rounded down: a height of 135 leaves 105 rows, which
    // puts the picture at row 52 and the odd row below it.
    Size offset;
    // Each step is taken from the truncated size before it, not from the source. For 4000 x 3000
    // the last height is 352 x 0.7 = 246, where 3000 x 0.7 to the seventh power would give 247.
    std::vector<Size> steps;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// PlanCase. Without it a failing case would be printed as raw bytes.
std::ostream& operator<< (std::ostream& out, const PlanCase& c)
{
    return out << c.source.x << 'x' << c.source.y;
}

class ShrinkPlanTable : public testing::TestWithParam<PlanCase>
{
};

TEST_P (ShrinkPlanTable, FitsInSinglePrecisionAndShrinksBySevenTenths)
{
    const auto& c = GetParam();
    const auto plan = planShrink (c.source.x, c.source.y, 240, 240, 0.7f);
    EXPECT_EQ (Size (plan.fittedWidth, plan.fittedHeight), c.fitted);
    EXPECT_EQ (Size (plan.x, plan.y), c.offset);
    EXPECT_EQ (plan.steps, c.steps);
}

// The steps end before a size would drop below the fit. 4000 x 3000 stops at 329 x 246, since the
// next step of 230 x 172 is smaller than 240 x 180, and the final scaling to the fit starts from
// there. Sources with no room for a step, such as 276 x 276 (the next would be 193), have an empty
// list. 10000 x 1 has a fitted height of 0, because 240 / 10000 truncates to nothing.
INSTANTIATE_TEST_SUITE_P (
    Sizes, ShrinkPlanTable,
    testing::Values (
        PlanCase{{4000, 3000},
                 {240, 180},
                 {0, 30},
                 {{2800, 2100},
                  {1960, 1470},
                  {1372, 1029},
                  {960, 720},
                  {672, 504},
                  {470, 352},
                  {329, 246}}},
        PlanCase{{3000, 4000},
                 {180, 240},
                 {30, 0},
                 {{2100, 2800},
                  {1470, 1960},
                  {1029, 1372},
                  {720, 960},
                  {504, 672},
                  {352, 470},
                  {246, 329}}},
        PlanCase{{1920, 1080},
                 {240, 135},
                 {0, 52},
                 {{1344, 756}, {940, 529}, {658, 370}, {460, 259}, {322, 181}}},
        PlanCase{{480, 240}, {240, 120}, {0, 60}, {{336, 168}}},
        PlanCase{{641, 480}, {240, 179}, {0, 30}, {{448, 336}, {313, 235}}},
        PlanCase{{100, 100}, {240, 240}, {0, 0}, {}}, PlanCase{{240, 240}, {240, 240}, {0, 0}, {}},
        // Single precision: 240 / 276 rounds down, so 276 x (240 / 276) truncates to 239.
        PlanCase{{276, 276}, {239, 240}, {0, 0}, {}}, PlanCase{{10000, 1}, {240, 0}, {0, 120}, {}},
        // The width comes down to one pixel while the height is still above the fit: the steps
        // keep that pixel rather than reach a picture without width.
        PlanCase{{17, 2560},
                 {1, 240},
                 {119, 0},
                 {{11, 1792}, {7, 1254}, {4, 877}, {2, 613}, {1, 429}, {1, 300}}}));

//==============================================================================
juce::Colour at (const juce::Image& picture, int x, int y)
{
    return picture.getPixelAt (x, y);
}

struct TurnCase
{
    // Clockwise, in degrees, and applied before the mirroring. The order matters for quarter
    // turns: mirroring first would exchange the expected corners of the mirrored 90 and 270 cases.
    float rotation;
    bool mirrored;
    // Colours of the source's quarters found at the top left, top right, bottom left and
    // bottom right of the result.
    juce::Colour corners[4];
};

const juce::Colour red = juce::Colours::red;
// Written as a number because juce::Colours::green is a darker green, not the full-intensity one
// expected here.
const juce::Colour green{0xff00ff00};
const juce::Colour blue = juce::Colours::blue;
const juce::Colour white = juce::Colours::white;

void PrintTo (const TurnCase& c, std::ostream* out)
{
    *out << c.rotation << " degrees" << (c.mirrored ? " mirrored" : "");
}

class Orientation : public testing::TestWithParam<TurnCase>
{
protected:
    /** The quarters of a turned 300 x 200 picture fitted to 240 x 160 with bands. */
    static void expectCorners (const juce::Image& picture, const TurnCase& c, int tolerance)
    {
        ASSERT_EQ (picture.getWidth(), 240);
        ASSERT_EQ (picture.getHeight(), 240);
        // The fitted picture covers 40 to 199 on its shorter axis and the full canvas on the
        // other. Coordinates 60 and 180 are therefore inside it whether it lies or stands, and
        // well away from the seams between the quarters at 120.
        const Size probes[] = {{60, 60}, {180, 60}, {60, 180}, {180, 180}};
        for (int i = 0; i < 4; ++i)
            EXPECT_TRUE (
                test::isNear (at (picture, probes[i].x, probes[i].y), c.corners[i], tolerance))
                << "corner " << i << " is " << at (picture, probes[i].x, probes[i].y).toString();
    }

    /** Where the bands lie: across the top and bottom when the picture stands as decoded,
        down the sides when it was turned a quarter. */
    static void expectBands (const juce::Image& picture, const TurnCase& c, juce::Colour background,
                             int tolerance)
    {
        // A quarter turn moves the bands from rows to columns, so the probes below have their
        // coordinates swapped. The exact float comparison holds because the rotations are
        // whole-number literals passed on unchanged.
        const bool sideways = c.rotation == 90.0f || c.rotation == 270.0f;
        // The bands are 40 pixels deep, 0 to 39 and 200 to 239, so 10 and 229 lie at the same
        // distance from opposite edges.
        const Size bandProbes[] = {{120, 10}, {120, 229}};
        const Size pictureProbes[] = {{10, 120}, {229, 120}};
        for (auto probe : bandProbes)
        {
            const auto band = sideways ? Size (probe.y, probe.x) : probe;
            EXPECT_TRUE (test::isNear (at (picture, band.x, band.y), background, tolerance))
                << "band at " << band.x << ',' << band.y;
        }
        // Shows that the picture reaches the other two edges. These points lie beside the seam of
        // two quarters, where colours may blend, so the check asks only that the background is
        // absent.
        for (auto probe : pictureProbes)
        {
            const auto inside = sideways ? Size (probe.y, probe.x) : probe;
            EXPECT_FALSE (test::isNear (at (picture, inside.x, inside.y), background, tolerance))
                << "picture at " << inside.x << ',' << inside.y;
        }
    }
};

TEST_P (Orientation, DevicePictureIsTurnedExactlyAndStaysSquare)
{
    const auto& c = GetParam();
    auto command = std::make_unique<Command> (0.7f);
    command->encodePicture (test::quadrantPicture (300, 200), 240, 240, c.rotation, c.mirrored,
                            "jpg");
    // Only the first length bytes are handed to the decoder, because the payload is larger than
    // the picture in it.
    const auto picture =
        test::decodedJpeg (command->payload.data(), static_cast<std::size_t> (command->length));
    // JPEG compression shifts the colours, hence a tolerance of 24 here against 2 for the preview,
    // which is never compressed.
    expectCorners (picture, c, 24);
    expectBands (picture, c, juce::Colours::black, 24);
}

TEST_P (Orientation, PreviewIsTurnedExactlyWithTransparentBands)
{
    const auto& c = GetParam();
    // Uses the extension "jpeg" where the device test uses "jpg", so both spellings have to be
    // recognised for the turn to happen.
    const auto preview = makePreviewPicture (test::quadrantPicture (300, 200), 240, 240, "jpeg",
                                             c.rotation, c.mirrored, 0.7f);
    EXPECT_EQ (preview.getFormat(), juce::Image::ARGB);
    expectCorners (preview, c, 2);
    expectBands (preview, c, juce::Colours::transparentBlack, 0);
}

TEST_P (Orientation, OnlyJpegFilesAreTurned)
{
    const auto& c = GetParam();
    const auto picture = renderPicture (test::quadrantPicture (300, 200), 240, 240,
                                        juce::Image::RGB, "png", c.rotation, c.mirrored, 0.7f);
    // The expected corners are those of the unturned source for each of the eight parameters: with
    // "png", rotation and mirroring must have no effect.
    expectCorners (picture, TurnCase{0.0f, false, {red, green, blue, white}}, 2);
}

// Corners read top left, top right, bottom left, bottom right. Turning red, green, blue, white
// clockwise by 90 degrees brings the bottom left to the top left, giving blue, red, white, green.
// Mirroring that result left to right gives red, blue, green, white, the next row.
INSTANTIATE_TEST_SUITE_P (EightWays, Orientation,
                          testing::Values (TurnCase{0.0f, false, {red, green, blue, white}},
                                           TurnCase{0.0f, true, {green, red, white, blue}},
                                           TurnCase{90.0f, false, {blue, red, white, green}},
                                           TurnCase{90.0f, true, {red, blue, green, white}},
                                           TurnCase{180.0f, false, {white, blue, green, red}},
                                           TurnCase{180.0f, true, {blue, white, red, green}},
                                           TurnCase{270.0f, false, {green, white, red, blue}},
                                           TurnCase{270.0f, true, {white, green, blue, red}}));

// The turned canvas is a permutation of the unturned one: no pixel is resampled or lost.
TEST (Orientation, QuarterTurnMovesEveryPixelExactly)
{
    // The source already has the target size, so there are no bands and no scaling, and any
    // difference between the two pictures comes from the turn.
    const auto plain = renderPicture (test::detailedPicture (240, 240), 240, 240, juce::Image::RGB,
                                      "jpg", 0.0f, false, 0.7f);
    const auto turned = renderPicture (test::detailedPicture (240, 240), 240, 240, juce::Image::RGB,
                                       "jpg", 90.0f, true, 0.7f);
    // A clockwise quarter turn takes (x, y) to (239 - y, x), and mirroring then gives (y, x), so
    // the expected result is a plain transpose. The strides of 7 and 5 sample 1680 points across
    // the canvas.
    for (int y = 0; y < 240; y += 7)
        for (int x = 0; x < 240; x += 5)
            ASSERT_EQ (at (turned, y, x), at (plain, x, y)) << x << ',' << y;
}

//==============================================================================
TEST (Bands, DevicePictureHasBlackBandsAndPreviewTransparentOnes)
{
    const auto source = test::quadrantPicture (400, 300); // fitted 240 x 180 at (0, 30)
    const auto device =
        renderPicture (source, 240, 240, juce::Image::RGB, "png", 0.0f, false, 0.7f);
    const auto preview = makePreviewPicture (source, 240, 240, "png", 0.0f, false, 0.7f);

    for (int y = 0; y < 240; ++y)
    {
        // The picture covers rows 30 to 209, as 30 + 180 = 210 is the first row of the lower band.
        const bool band = y < 30 || y >= 210;
        for (int x = 0; x < 240; x += 13)
        {
            // Comparing the two truth values catches both errors: a band row that is not black,
            // and a picture row that is. This works because none of the four quadrant colours is
            // black.
            EXPECT_EQ (at (device, x, y) == juce::Colours::black, band) << x << ',' << y;
            EXPECT_EQ (at (preview, x, y).getAlpha(), band ? 0 : 255) << x << ',' << y;
        }
    }
}

TEST (Bands, TransparentSourceIsBlackOnTheDevice)
{
    // The last argument clears the pixels. The device picture is RGB and can't carry transparency,
    // so the background must show where the source has none of its own colour.
    juce::Image source (juce::Image::ARGB, 240, 240, true); // fully transparent
    const auto device =
        renderPicture (source, 240, 240, juce::Image::RGB, "png", 0.0f, false, 0.7f);
    EXPECT_EQ (at (device, 120, 120), juce::Colours::black);
}

/** A source that no shrink step touches, and what the device picture shows of it. */
struct FitRow
{
    // Also serves as the test's name through the generator passed to the instantiation, so it has
    // to be unique and free of spaces and punctuation.
    const char* name;
    // A function rather than a picture, so that the source is made when its test runs and not when
    // the table is built. Only lambdas without captures convert to this pointer type.
    juce::Image (*source)();
    std::optional<juce::Colour> everywhere; // every pixel of the device picture
    bool sameAsSource;                      // pixel for pixel
    std::vector<std::pair<Size, juce::Colour>> points;
};

void PrintTo (const FitRow& row, std::ostream* out)
{
    *out << row.name;
}

class Fit : public testing::TestWithParam<FitRow>
{
};

TEST_P (Fit, FillsTheCanvasAsTheFitAsks)
{
    const auto& row = GetParam();
    const auto source = row.source();
    const auto device =
        renderPicture (source, 240, 240, juce::Image::RGB, "png", 0.0f, false, 0.7f);
    ASSERT_EQ (device.getBounds(), juce::Rectangle<int> (240, 240));
    // An empty optional skips this check. A row therefore states only what holds for it, and a row
    // with no expectation set would test nothing but the canvas size.
    if (row.everywhere)
        for (int y = 0; y < 240; ++y)
            for (int x = 0; x < 240; ++x)
                ASSERT_EQ (at (device, x, y), *row.everywhere) << x << ',' << y;
    if (row.sameAsSource)
        EXPECT_EQ (test::psnr (device, source), 100.0);
    for (const auto& [where, colour] : row.points)
        EXPECT_EQ (at (device, where.x, where.y), colour) << where.x << ',' << where.y;
}

// The 10000 x 1 source has a fitted height of 0, so only the black background remains. The 100 x
// 100 source is probed close to two opposite corners: red at (2, 2) and white at (237, 237) are
// found only if it was enlarged to the whole canvas.
INSTANTIATE_TEST_SUITE_P (Sources, Fit,
                          testing::Values (FitRow{"NoFittedAreaGivesTheBackgroundAlone",
                                                  [] { return test::quadrantPicture (10000, 1); },
                                                  juce::Colours::black,
                                                  false,
                                                  {}},
                                           FitRow{"TheTargetSizeIsDrawnUnscaled",
                                                  [] { return test::detailedPicture (240, 240); },
                                                  std::nullopt,
                                                  true,
                                                  {}},
                                           FitRow{"ASmallPictureIsScaledUpToFill",
                                                  [] { return test::quadrantPicture (100, 100); },
                                                  std::nullopt,
                                                  false,
                                                  {{{2, 2}, red}, {{237, 237}, white}}}),
                          [] (const auto& row) { return std::string (row.param.name); });

// A picture decoded at reduced scale carries its full size, so it is placed exactly where the
// whole picture would be and looks the same.
TEST (ReducedPicture, LandsWhereTheWholeOneDoes)
{
    const auto whole = test::detailedPicture (1600, 900);
    auto reduced = whole.rescaled (400, 225, juce::Graphics::highResamplingQuality);
    // Records the size the reduced pixels stand for. The renderer takes it from the image, so it
    // must be set before the call below.
    setFullSize (reduced, {1600, 900});

    const auto fromWhole =
        renderPicture (whole, 240, 240, juce::Image::RGB, "png", 0.0f, false, 0.7f);
    const auto fromReduced =
        renderPicture (reduced, 240, 240, juce::Image::RGB, "png", 0.0f, false, 0.7f);
    // Fitted 240 x 135 at (0, 52): the same rows are bands in both.
    for (int y = 0; y < 240; ++y)
        EXPECT_EQ (at (fromReduced, 120, y) == juce::Colours::black, y < 52 || y >= 187) << y;
    EXPECT_GT (test::psnr (fromWhole, fromReduced), 30.0);
}

//==============================================================================
TEST (DeviceJpeg, PayloadHoldsExactlyThePictureAndZerosAfterIt)
{
    auto command = std::make_unique<Command> (0.7f);
    // Fills the payload with a non-zero value first, so that zeros found after the picture must
    // have been written by encodePicture.
    command->payload.fill (0xee);
    command->encodePicture (test::detailedPicture (640, 480), 240, 240, 0.0f, false, "png");

    const auto length = static_cast<std::size_t> (command->length);
    // Stops the test here if nothing was written, since length - 2 below would wrap around for a
    // length of 0 or 1.
    ASSERT_GT (length, 0u);
    ASSERT_LE (length, static_cast<std::size_t> (Command::payloadCapacity));
    // A JPEG stream opens with the bytes FF D8 and closes with FF D9. Finding the closing pair
    // right at the end shows that length counts the picture exactly, without padding.
    EXPECT_EQ (command->payload[0], 0xff);
    EXPECT_EQ (command->payload[1], 0xd8);
    EXPECT_EQ (command->payload[length - 2], 0xff);
    EXPECT_EQ (command->payload[length - 1], 0xd9);
    EXPECT_TRUE (std::all_of (command->payload.begin() + static_cast<std::ptrdiff_t> (length),
                              command->payload.end(), [] (auto b) { return b == 0; }));

    const auto picture = test::decodedJpeg (command->payload.data(), length);
    EXPECT_EQ (picture.getBounds(), juce::Rectangle<int> (240, 240));
}

TEST (DeviceJpeg, PictureTooLargeAtFullQualityIsWrittenAtTheHighestThatFits)
{
    // Noise compresses poorly, which leaves a large picture whose size has room to fall as the
    // quality is lowered.
    const auto source = test::noisePicture (240, 240);
    const auto full = encodeDeviceJpeg (source, Command::payloadCapacity);
    ASSERT_GT (full.getSize(), 1000u);

    // Half the size just produced, so the same encoding can't fit again and a lower quality has to
    // be chosen. The source is already 240 x 240 and counts as PNG, so encodePicture compresses it
    // unscaled and unturned.
    const auto capacity = full.getSize() / 2;
    auto command = std::make_unique<Command> (0.7f);
    ASSERT_TRUE (command->encodePicture (source, 240, 240, 0.0f, false, "png", capacity));

    const auto length = static_cast<std::size_t> (command->length);
    EXPECT_LE (length, capacity);
    EXPECT_GT (length, capacity / 2); // not the lowest quality, just low enough
    const auto picture = test::decodedJpeg (command->payload.data(), length);
    EXPECT_EQ (picture.getBounds(), juce::Rectangle<int> (240, 240));
    // The zeros have to run to the end of the whole payload, not merely to the smaller capacity
    // given for this call.
    EXPECT_TRUE (std::all_of (command->payload.begin() + static_cast<std::ptrdiff_t> (length),
                              command->payload.end(), [] (auto b) { return b == 0; }));
}

TEST (DeviceJpeg, PictureThatFitsAtNoQualityChangesNothing)
{
    auto command = std::make_unique<Command> (0.7f);
    // The length and the fill byte are markers: a failed call must leave both as they were, so an
    // earlier picture in the command would survive. A limit of 100 bytes is too small for this
    // picture at any quality.
    command->length = 3;
    command->payload.fill (0x5a);
    EXPECT_FALSE (
        command->encodePicture (test::noisePicture (240, 240), 240, 240, 0.0f, false, "png", 100));
    EXPECT_EQ (command->length, 3);
    EXPECT_EQ (command->payload[0], 0x5a);
    EXPECT_EQ (command->payload[Command::payloadCapacity - 1], 0x5a);
}

TEST (DeviceJpeg, EmptySourceChangesNothing)
{
    auto command = std::make_unique<Command> (0.7f);
    command->length = 7;
    command->payload.fill (0x33);
    // An invalid image with a turn requested: neither the length nor the payload may change, and
    // the preview made from such an image is itself invalid.
    command->encodePicture (juce::Image(), 240, 240, 90.0f, false, "jpg");
    EXPECT_EQ (command->length, 7);
    EXPECT_EQ (command->payload[100], 0x33);

    EXPECT_FALSE (makePreviewPicture (juce::Image(), 240, 240, "jpg", 0.0f, false, 0.7f).isValid());
}

TEST (Preview, HasItsOwnPixels)
{
    // juce::Image is a shared handle, so copying one does not copy its pixels. This source already
    // has the preview's size and format, the case in which returning the source itself would look
    // right. Clearing the preview would then wipe the source as well.
    const auto source = test::quadrantPicture (240, 240, juce::Image::ARGB);
    auto preview = makePreviewPicture (source, 240, 240, "png", 0.0f, false, 0.7f);
    preview.clear (preview.getBounds(), juce::Colours::transparentBlack);
    EXPECT_EQ (at (source, 10, 10), red);
}

//==============================================================================
// Every photograph of the fixture set stands upright on the device, whatever its EXIF
// orientation: each is compared with the one that needs no turn.
class Fixtures : public testing::TestWithParam<const char*>
{
protected:
    static juce::Image devicePicture (const juce::String& name)
    {
        ImageLoader loader;
        // Set before loading, as the loader may decode a large file at reduced scale for this
        // size.
        loader.setFitSize (240, 240);
        const auto file = test::sharedFixture ("exif-orientation/" + name);
        // EXPECT rather than ASSERT, because the ASSERT macros return without a value and can't be
        // used in a function that returns a picture.
        EXPECT_EQ (loader.load (file.getFullPathName()), LoadOutcome::ok) << name;
        return renderPicture (loader.image, 240, 240, juce::Image::RGB, loader.extension,
                              loader.orientation.rotation, loader.orientation.mirrored, 0.7f);
    }
};

TEST_P (Fixtures, EveryOrientationComesOutUpright)
{
    BREVANE_REQUIRE_SHARED_FIXTURES ("exif-orientation",
                                     "every camera photograph comes out upright on the device");
    const juce::String kind (GetParam());
    const auto upright = devicePicture (kind + "_1.jpg");
    // EXIF defines the orientations 1 to 8; the file numbered 0 is held to the same upright
    // result. File 1 is compared with itself.
    for (int value = 0; value <= 8; ++value)
    {
        const auto picture = devicePicture (kind + "_" + juce::String (value) + ".jpg");
        EXPECT_EQ (picture.getBounds(), juce::Rectangle<int> (240, 240));
        // The photographs are separately compressed files, so they are compared by similarity and
        // not pixel by pixel.
        EXPECT_GT (test::psnr (picture, upright), 25.0) << kind << '_' << value;
    }
}

// The parameter is the first part of the file name: Landscape_0.jpg to Landscape_8.jpg, and the
// same for Portrait.
INSTANTIATE_TEST_SUITE_P (Photos, Fixtures, testing::Values ("Landscape", "Portrait"));

} // namespace
} // namespace brevane

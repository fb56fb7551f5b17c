// The framing model: the visible square it gives, the steps the picture frame takes, the options
// text it shows, and the pictures rendered from it.
#include "helpers/SharedFixtures.h"
#include "image/PictureTestSupport.h"
#include "image/acceptance/FileAcceptance.h"
#include "image/geometry/FramedRenderer.h"
#include "image/geometry/Framing.h"
#include "image/geometry/PictureSize.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cstring>
#include <functional>
#include <memory>
#include <string>

namespace brevane
{
namespace
{
Framing framingOf (bool fill, double zoom, juce::Point<double> centre = {0.5, 0.5}, int turn = 0,
                   bool mirror = false)
{
    Framing framing;
    framing.fill = fill;
    framing.zoom = zoom;
    framing.centre = centre;
    framing.turn = turn;
    framing.mirror = mirror;
    return framing;
}

void expectRectangle (juce::Rectangle<double> actual, juce::Rectangle<double> expected)
{
    EXPECT_NEAR (actual.getX(), expected.getX(), 1e-9);
    EXPECT_NEAR (actual.getY(), expected.getY(), 1e-9);
    EXPECT_NEAR (actual.getWidth(), expected.getWidth(), 1e-9);
    EXPECT_NEAR (actual.getHeight(), expected.getHeight(), 1e-9);
}

//==============================================================================
struct SquareRow
{
    const char* name;
    Framing framing;
    juce::Point<int> framedSize;
    juce::Rectangle<double> square;
};

void PrintTo (const SquareRow& row, std::ostream* out)
{
    *out << row.name;
}

class VisibleSquare : public testing::TestWithParam<SquareRow>
{
};

TEST_P (VisibleSquare, LiesWhereTheFramingPutsItKeptOnThePicture)
{
    const auto& row = GetParam();
    expectRectangle (visibleSquare (row.framing, row.framedSize), row.square);
}

INSTANTIATE_TEST_SUITE_P (
    Framings, VisibleSquare,
    testing::Values (
        // Fit: the longer side, the other axis banded; fill: the shorter side, the overhang cut.
        SquareRow{"fit landscape", framingOf (false, 1), {400, 300}, {0, -50, 400, 400}},
        SquareRow{"fill landscape", framingOf (true, 1), {400, 300}, {50, 0, 300, 300}},
        SquareRow{"fit portrait", framingOf (false, 1), {300, 400}, {-50, 0, 400, 400}},
        SquareRow{"fill portrait", framingOf (true, 1), {300, 400}, {0, 50, 300, 300}},
        // The centre in each corner: the square goes no further than the picture's edges.
        SquareRow{"top left", framingOf (true, 2, {0, 0}), {400, 300}, {0, 0, 150, 150}},
        SquareRow{"top right", framingOf (true, 2, {1, 0}), {400, 300}, {250, 0, 150, 150}},
        SquareRow{"bottom left", framingOf (true, 2, {0, 1}), {400, 300}, {0, 150, 150, 150}},
        SquareRow{"bottom right", framingOf (true, 2, {1, 1}), {400, 300}, {250, 150, 150, 150}},
        SquareRow{
            "near a corner", framingOf (false, 2, {0.9, 0.1}), {400, 300}, {200, 0, 200, 200}},
        // Larger than the picture along one axis only: centred there, moved along the other.
        SquareRow{"bands on one axis",
                  framingOf (false, 1.25, {0.1, 0.9}),
                  {400, 300},
                  {0, -10, 320, 320}},
        SquareRow{"inside as asked",
                  framingOf (true, 4, {0.25, 0.75}),
                  {400, 300},
                  {62.5, 187.5, 75, 75}},
        SquareRow{"at the largest zoom",
                  framingOf (true, 32, {0.5, 0.5}),
                  {4000, 6000},
                  {1937.5, 2937.5, 125, 125}}),
    [] (const testing::TestParamInfo<SquareRow>& info)
    { return juce::String (info.param.name).replaceCharacter (' ', '_').toStdString(); });

//==============================================================================
struct SourceRow
{
    const char* name;
    int exifOrientation; // the orientation a JPEG records, 1 to 8
    int turn;
    bool mirror;
    juce::Point<double> sourceCorner; // where the framed top-left square lies in the file
};

void PrintTo (const SourceRow& row, std::ostream* out)
{
    *out << row.name;
}

ImageOrientation recorded (int exifValue)
{
    // As the orientation reader gives them.
    static const ImageOrientation table[] = {{0, false}, {0, true},   {180, false}, {180, true},
                                             {90, true}, {90, false}, {270, true},  {270, false}};
    return table[exifValue - 1];
}

class SquareInTheFile : public testing::TestWithParam<SourceRow>
{
};

// The top-left quarter-sized square of the framed picture, found in the file's own pixels after
// its recorded orientation and the framing's turn and mirror.
TEST_P (SquareInTheFile, ComesFromTheCornerThatTheTurnsBringThere)
{
    const auto& row = GetParam();
    const auto framing = framingOf (true, 2, {0, 0}, row.turn, row.mirror);
    const auto turn = framedTurn (recorded (row.exifOrientation), framing);
    expectRectangle (squareInSource (framing, {400, 300}, turn),
                     {row.sourceCorner.x, row.sourceCorner.y, 150, 150});
}

INSTANTIATE_TEST_SUITE_P (
    Orientations, SquareInTheFile,
    testing::Values (SourceRow{"upright", 1, 0, false, {0, 0}},
                     SourceRow{"mirrored", 2, 0, false, {250, 0}},
                     SourceRow{"upside down", 3, 0, false, {250, 150}},
                     SourceRow{"flipped top to bottom", 4, 0, false, {0, 150}},
                     SourceRow{"transposed", 5, 0, false, {0, 0}},
                     SourceRow{"on its side", 6, 0, false, {0, 150}},
                     SourceRow{"transversed", 7, 0, false, {250, 150}},
                     SourceRow{"on its other side", 8, 0, false, {250, 0}},
                     SourceRow{"upright turned", 1, 90, false, {0, 150}},
                     SourceRow{"upright mirrored", 1, 0, true, {250, 0}},
                     SourceRow{"on its side turned further", 6, 90, false, {250, 150}},
                     SourceRow{"on its side turned back", 6, 270, false, {0, 0}},
                     SourceRow{"on its side mirrored", 6, 0, true, {0, 0}},
                     SourceRow{"on its side turned and mirrored", 6, 90, true, {0, 150}},
                     SourceRow{"mirrored then turned", 2, 90, false, {250, 150}},
                     SourceRow{"upside down turned back", 3, 180, false, {0, 0}},
                     SourceRow{"other side turned and mirrored", 8, 90, true, {250, 0}}),
    [] (const testing::TestParamInfo<SourceRow>& info)
    { return juce::String (info.param.name).replaceCharacter (' ', '_').toStdString(); });

TEST (SquareInTheFile, BandsOfAFitStayOnTheAxisTheyBelongTo)
{
    // On its side, the file's 400 x 300 stands 300 x 400: the bands of the fit fall left and
    // right on screen, above and below in the file.
    const auto framing = framingOf (false, 1);
    expectRectangle (squareInSource (framing, {400, 300}, framedTurn (recorded (6), framing)),
                     {0, -50, 400, 400});
}

TEST (FramedDecode, KeepsTheDetailTheZoomNeedsWithinItsBudget)
{
    const juce::Point<int> fit{240, 240};
    // The default framing reduces as before; a fill of 4000 x 3000 needs 240 of its 3000 rows.
    EXPECT_EQ (fitSizeFor (Framing(), {4000, 3000}, fit), fit);
    EXPECT_EQ (fitSizeFor (framingOf (true, 1), {4000, 3000}, fit), juce::Point<int> (320, 240));
    EXPECT_EQ (fitSizeFor (framingOf (false, 4), {4000, 3000}, fit), juce::Point<int> (960, 720));
    // A small picture zoomed in needs every pixel.
    EXPECT_EQ (fitSizeFor (framingOf (true, 32), {640, 480}, fit), juce::Point<int> (640, 480));
    // A large one as many as a budget allows, in its proportions, whatever the turn.
    const double budget = 2.0 * 1024 * 1024;
    EXPECT_EQ (fitSizeFor (framingOf (true, 32), {640, 480}, fit, budget),
               juce::Point<int> (640, 480));
    for (const int turn : {0, 90})
    {
        const auto box =
            fitSizeFor (framingOf (true, 32, {0.1, 0.9}, turn), {6000, 4000}, fit, budget);
        EXPECT_LE (static_cast<double> (box.x) * box.y, budget + box.x + box.y + 1);
        EXPECT_GT (static_cast<double> (box.x) * box.y, 0.99 * budget);
        EXPECT_NEAR (static_cast<double> (box.x) / box.y, 1.5, 0.01);
    }
}

// The loader gives a framed picture the detail its zoom needs and no more than its budget: a
// picture of up to 12 M pixels whole, a larger one reduced to at most 1 M, both standing for the
// whole picture.
TEST (FramedDecode, LoaderReducesAPictureWithinItsBudget)
{
    struct Row
    {
        juce::Point<int> size;
        Framing framing;
        juce::Point<int> decoded;
    };
    for (const auto& row : {Row{{3000, 2000}, framingOf (true, 1), {720, 480}},
                            Row{{3000, 2000}, framingOf (true, 32, {0.9, 0.1}), {3000, 2000}},
                            Row{{4000, 3200}, framingOf (true, 32, {0.9, 0.1}), {960, 767}}})
    {
        SCOPED_TRACE (testing::Message() << row.size.x << " x " << row.size.y << " "
                                         << framingOptionsText (row.framing));
        const auto bytes = test::pngBytes (test::quadrantPicture (row.size.x, row.size.y));
        ImageLoader loader;
        loader.setFitSize (devicePictureSize, devicePictureSize, pictureScaleStep);
        loader.setFraming (row.framing);
        ASSERT_EQ (loader.loadFromMemory (bytes.getData(), bytes.getSize(), "png"),
                   LoadOutcome::ok);
        EXPECT_EQ (loader.image.getBounds().getBottomRight(), row.decoded);
        EXPECT_EQ (fullSizeOf (loader.image), row.size);
        EXPECT_LE (static_cast<double> (row.decoded.x) * row.decoded.y,
                   row.decoded == row.size ? ImageLoader::framedWholePixels
                                           : ImageLoader::framedAveragedPixels);
        // The top-right quarter, zoomed or not, is green where the square lies in it.
        const auto device =
            renderFramed (loader.image, {}, row.framing, {240, 240}, juce::Image::RGB);
        EXPECT_TRUE (test::isNear (device.getPixelAt (200, 40), juce::Colour (0xff00ff00), 0));
    }
}

//==============================================================================
// The point of the picture under the screen's centre, in the file's pixels.
juce::Point<double> pointAtCentre (const Framing& framing, juce::Point<int> fileSize,
                                   ImageOrientation orientation)
{
    return squareInSource (framing, fileSize, framedTurn (orientation, framing)).getCentre();
}

juce::Point<int> framedSizeOf (const Framing& framing, juce::Point<int> fileSize,
                               ImageOrientation orientation)
{
    return turnedSize (fileSize, framedTurn (orientation, framing));
}

void expectPoint (juce::Point<double> actual, juce::Point<double> expected)
{
    EXPECT_NEAR (actual.x, expected.x, 1e-9);
    EXPECT_NEAR (actual.y, expected.y, 1e-9);
}

TEST (FramingSteps, ZoomKeepsThePointUnderThePointerAndStaysWithinItsRange)
{
    const juce::Point<int> size{400, 300};
    const auto start = framingOf (true, 1);
    const auto zoomed = zoomedAbout (start, size, Framing::zoomStep, {0.25, 0.75});
    EXPECT_EQ (zoomed.zoom, 1.25);
    const auto before = visibleSquare (start, size);
    const auto after = visibleSquare (zoomed, size);
    expectPoint (after.getTopLeft() + juce::Point<double> (0.25, 0.75) * after.getWidth(),
                 before.getTopLeft() + juce::Point<double> (0.25, 0.75) * before.getWidth());

    auto framing = Framing();
    EXPECT_EQ (zoomedAbout (framing, size, 1.0 / Framing::zoomStep, {0.5, 0.5}), framing);
    for (int notch = 0; notch < 16; ++notch)
        framing = zoomedAbout (framing, size, Framing::zoomStep, {0.5, 0.5});
    EXPECT_EQ (framing.zoom, Framing::maxZoom);

    // Notches in and as many out about the centre come back to the very default framing.
    framing = Framing();
    for (int notch = 0; notch < 5; ++notch)
        framing = zoomedAbout (framing, size, Framing::zoomStep, {0.5, 0.5});
    EXPECT_EQ (framing.zoom, 3.0517578125);
    for (int notch = 0; notch < 5; ++notch)
        framing = zoomedAbout (framing, size, 1.0 / Framing::zoomStep, {0.5, 0.5});
    EXPECT_TRUE (framing.isDefault());
}

TEST (FramingSteps, MovesStopAtTheEdgeAndKeepNoMovePastIt)
{
    const juce::Point<int> size{400, 300};
    const auto start = framingOf (true, 2); // a square of 150 at 125, 75
    const auto right = movedBy (start, size, {0.125, 0});
    expectRectangle (visibleSquare (right, size), {143.75, 75, 150, 150});

    // Far past the right edge, then an eighth back: the square moves back at once.
    const auto atEdge = movedBy (start, size, {10, 0});
    expectPoint (atEdge.centre, {325.0 / 400.0, 0.5});
    expectRectangle (visibleSquare (movedBy (atEdge, size, {-0.125, 0}), size),
                     {231.25, 75, 150, 150});

    // One screen pixel of 240 is the square's side / 240; along a banded axis nothing moves.
    const auto pixel = movedBy (framingOf (false, 1.25), size, {1.0 / 240.0, 1.0 / 240.0});
    expectRectangle (visibleSquare (pixel, size), {40 + 320.0 / 240.0, -10, 320, 320});
}

class QuarterTurnSteps : public testing::TestWithParam<int>
{
};

// Turning or mirroring the picture as seen keeps the same point of it at the screen's centre,
// whatever the file recorded and whether it was mirrored already.
TEST_P (QuarterTurnSteps, KeepThePointAtTheScreensCentre)
{
    const juce::Point<int> file{400, 300};
    const auto orientation = recorded (GetParam());
    for (const bool mirrored : {false, true})
    {
        const auto start = framingOf (true, 2.5, {0.3, 0.6}, 90, mirrored);
        const auto centre = pointAtCentre (start, file, orientation);
        const auto size = framedSizeOf (start, file, orientation);
        for (const bool clockwise : {true, false})
        {
            SCOPED_TRACE (clockwise ? "clockwise" : "anticlockwise");
            const auto turned = turnedQuarter (start, size, clockwise);
            expectPoint (pointAtCentre (turned, file, orientation), centre);
            EXPECT_EQ (turned.turn, (clockwise != mirrored) ? 180 : 0);
            EXPECT_EQ (turned.zoom, start.zoom);
            EXPECT_EQ (turned.fill, start.fill);

            // Four quarters in one direction come back to the framing it started from.
            auto round = start;
            for (int quarter = 0; quarter < 4; ++quarter)
                round = turnedQuarter (round, framedSizeOf (round, file, orientation), clockwise);
            EXPECT_EQ (round.turn, start.turn);
            expectPoint (round.centre, start.centre);
        }
        const auto flipped = mirroredFraming (start, size);
        EXPECT_EQ (flipped.mirror, !mirrored);
        expectPoint (pointAtCentre (flipped, file, orientation), centre);
    }
}

INSTANTIATE_TEST_SUITE_P (ExifOrientations, QuarterTurnSteps, testing::Range (1, 9));

TEST (FramingSteps, TurnsAsSeenClockwiseWhetherMirroredOrNot)
{
    // The picture's top-left corner shown at the top-left turns to the top-right: the point at
    // the framed picture's fractions 0,0 goes to 1,0.
    for (const bool mirrored : {false, true})
    {
        const auto start = framingOf (true, 2, {0, 0}, 0, mirrored);
        const auto turned = turnedQuarter (start, {400, 300}, true);
        expectPoint (turned.centre, {1.0 - 75.0 / 300.0, 75.0 / 400.0});
    }
}

TEST (FramingSteps, FitAndFillExchangeResetsZoomAndCentreOnly)
{
    const auto framing = framingOf (false, 4, {0.1, 0.2}, 270, true);
    EXPECT_EQ (fitFillExchanged (framing), framingOf (true, 1, {0.5, 0.5}, 270, true));
    EXPECT_TRUE (fitFillExchanged (fitFillExchanged (Framing())).isDefault());
}

//==============================================================================
double readBack (const juce::String& text)
{
    const auto s = text.toStdString();
    double value = 0.0;
    const auto end = std::from_chars (s.data(), s.data() + s.size(), value);
    EXPECT_EQ (end.ptr, s.data() + s.size());
    return value;
}

TEST (FramingOptions, SpellEveryValueThatDiffersFromTheDefault)
{
    EXPECT_EQ (framingOptionsText (Framing()), "");
    EXPECT_EQ (framingOptionsText (framingOf (true, 1.25 * 1.25)), "--fill --zoom 1.5625");
    EXPECT_EQ (framingOptionsText (framingOf (false, 2.5, {0.25, 0.75}, 90, true)),
               "--zoom 2.5 --centre 0.25,0.75 --turn 90 --mirror");
    EXPECT_EQ (framingOptionsText (framingOf (false, 1, {0.5, 0.5}, 0, true)), "--mirror");

    // Whatever the steps make of a value, its spelling reads back as the same number.
    auto zoom = 1.0;
    for (int notch = 0; notch < 15; ++notch)
        zoom *= Framing::zoomStep;
    for (const double value : {zoom, 1.0 / 3.0, 0.1 + 0.2, 325.0 / 400.0, 1e-7, 31.999999999})
        EXPECT_EQ (readBack (exactDecimal (value)), value) << exactDecimal (value);
    EXPECT_EQ (exactDecimal (zoom), "28.421709430404007");
}

//==============================================================================
// Rendered pictures, judged by their flat colour regions: the quadrant picture has red top left,
// green top right, blue bottom left, white bottom right.
struct RegionRow
{
    const char* name;
    Framing framing;
    ImageOrientation orientation;
    // The colour of each of 4 x 4 regions of 60 x 60 pixels, row by row, judged at its middle:
    // r, g, b and w for the picture's colours, k for a band (black on the device, transparent in
    // the preview).
    const char* regions;
};

void PrintTo (const RegionRow& row, std::ostream* out)
{
    *out << row.name;
}

juce::Colour regionColour (char code, bool preview)
{
    switch (code)
    {
        case 'r':
            return juce::Colours::red;
        case 'g':
            return juce::Colour (0xff00ff00);
        case 'b':
            return juce::Colours::blue;
        case 'w':
            return juce::Colours::white;
        default:
            return preview ? juce::Colours::transparentBlack : juce::Colours::black;
    }
}

class RenderedRegions : public testing::TestWithParam<RegionRow>
{
};

TEST_P (RenderedRegions, ShowTheColoursOfTheVisibleSquare)
{
    const auto& row = GetParam();
    const auto source = test::quadrantPicture (400, 200);
    for (const bool preview : {false, true})
    {
        SCOPED_TRACE (preview ? "preview" : "device picture");
        const auto picture = renderFramed (source, row.orientation, row.framing, {240, 240},
                                           preview ? juce::Image::ARGB : juce::Image::RGB);
        ASSERT_EQ (picture.getBounds(), juce::Rectangle<int> (0, 0, 240, 240));
        EXPECT_EQ (picture.getFormat(), preview ? juce::Image::ARGB : juce::Image::RGB);
        const std::string codes = row.regions;
        ASSERT_EQ (codes.size(), 16u);
        for (std::size_t i = 0; i < codes.size(); ++i)
        {
            const int x = 30 + 60 * static_cast<int> (i % 4);
            const int y = 30 + 60 * static_cast<int> (i / 4);
            const auto actual = picture.getPixelAt (x, y);
            EXPECT_TRUE (test::isNear (actual, regionColour (codes[i], preview), 0))
                << "at " << x << "," << y << ": " << actual.toDisplayString (true);
        }
    }
}

INSTANTIATE_TEST_SUITE_P (
    Framings, RenderedRegions,
    testing::Values (
        // The middle 200 x 200 of 400 x 200: each colour's inner half, no bands.
        RegionRow{"fill",
                  framingOf (true, 1),
                  {},
                  "rrgg"
                  "rrgg"
                  "bbww"
                  "bbww"},
        // Whole and mirrored: bands of 60 rows above and below.
        RegionRow{"fit mirrored",
                  framingOf (false, 1, {0.5, 0.5}, 0, true),
                  {},
                  "kkkk"
                  "ggrr"
                  "wwbb"
                  "kkkk"},
        // Turned a quarter: the picture stands 200 x 400, bands left and right.
        RegionRow{"fit turned",
                  framingOf (false, 1, {0.5, 0.5}, 90),
                  {},
                  "kbrk"
                  "kbrk"
                  "kwgk"
                  "kwgk"},
        // The top-left 100 x 100 only.
        RegionRow{"zoomed into a corner",
                  framingOf (true, 2, {0, 0}),
                  {},
                  "rrrr"
                  "rrrr"
                  "rrrr"
                  "rrrr"},
        // 6.25 pixels about the point where the four quarters meet, each pixel magnified.
        RegionRow{"largest zoom",
                  framingOf (true, 32),
                  {},
                  "rrgg"
                  "rrgg"
                  "bbww"
                  "bbww"},
        // A file on its side, turned back by the framing: upright again.
        RegionRow{"recorded turn undone",
                  framingOf (true, 1, {0.5, 0.5}, 270),
                  {90, false},
                  "rrgg"
                  "rrgg"
                  "bbww"
                  "bbww"},
        // On its side and mirrored by the file (a transpose), mirrored back by the framing.
        RegionRow{"recorded transpose, mirrored",
                  framingOf (false, 1, {0.5, 0.5}, 0, true),
                  {90, true},
                  "kbrk"
                  "kbrk"
                  "kwgk"
                  "kwgk"}),
    [] (const testing::TestParamInfo<RegionRow>& info)
    { return juce::String (info.param.name).replaceCharacters (" ,", "__").toStdString(); });

TEST (RenderedRegions, AveragesWhatAPixelCoversAndBlendsTheBandEdge)
{
    // A one-pixel chequerboard shrunk 4:1 is its mean grey everywhere, with no aliasing.
    juce::Image chequer (juce::Image::RGB, 960, 960, false);
    for (int y = 0; y < 960; ++y)
        for (int x = 0; x < 960; ++x)
            chequer.setPixelAt (x, y,
                                ((x + y) & 1) != 0 ? juce::Colours::white : juce::Colours::black);
    const auto grey = renderFramed (chequer, {}, framingOf (true, 1, {0.5, 0.5}, 0, true),
                                    {240, 240}, juce::Image::RGB);
    for (const auto& point : {juce::Point<int> (0, 0), {119, 7}, {239, 239}})
        EXPECT_TRUE (
            test::isNear (grey.getPixelAt (point.x, point.y), juce::Colour (0xff808080), 1));

    // A band edge that falls inside a pixel: 400 x 300 fitted at zoom 1.25 shows its rows -10
    // to 310, 4/3 of a row per screen pixel, so the screen's row 7 holds the band's last 2/3 of
    // a row and the picture's first 2/3: half and half.
    juce::Image plain (juce::Image::RGB, 400, 300, false);
    plain.clear (plain.getBounds(), juce::Colours::white);
    const auto banded =
        renderFramed (plain, {}, framingOf (false, 1.25), {240, 240}, juce::Image::ARGB);
    EXPECT_EQ (banded.getPixelAt (100, 6).getAlpha(), 0);
    EXPECT_EQ (banded.getPixelAt (100, 7).getAlpha(), 128);
    EXPECT_EQ (banded.getPixelAt (100, 8).getAlpha(), 255);
}

TEST (RenderedRegions, ReducedSourceGivesTheSameSquareAsTheWholeOne)
{
    // A picture decoded at half scale stands for the whole one: its square is found on the full
    // size, and the colours land where they do for the whole picture.
    auto half = test::quadrantPicture (200, 100);
    setFullSize (half, {400, 200});
    const auto framing = framingOf (true, 2, {1, 1});
    const auto fromHalf = renderFramed (half, {}, framing, {240, 240}, juce::Image::RGB);
    const auto fromWhole =
        renderFramed (test::quadrantPicture (400, 200), {}, framing, {240, 240}, juce::Image::RGB);
    EXPECT_GT (test::psnr (fromHalf, fromWhole), 60.0);
    EXPECT_TRUE (test::isNear (fromHalf.getPixelAt (120, 120), juce::Colours::white, 0));
}

//==============================================================================
TEST (FramingPreview, FollowsTheDevicePictureAtEveryZoom)
{
    // The preview from the reduced copies against the same framing sampled from the whole
    // picture: the same picture, to within what averaging a reduced copy changes.
    const auto picture = test::detailedPicture (3000, 2000);
    const FramingPreview preview (picture, {90, false}, {240, 240});
    EXPECT_GT (preview.copies().size(), 2u);
    EXPECT_EQ (preview.framedSize (Framing()), juce::Point<int> (2000, 3000));

    for (const auto& framing :
         {Framing(), framingOf (true, 1), framingOf (true, 3.0517578125, {0.2, 0.7}),
          framingOf (false, 32, {0.9, 0.1}, 90, true)})
    {
        SCOPED_TRACE (framingOptionsText (framing).toStdString());
        const auto fast = preview.render (framing);
        ASSERT_EQ (fast.getBounds(), juce::Rectangle<int> (0, 0, 240, 240));
        EXPECT_EQ (fast.getFormat(), juce::Image::ARGB);
        const auto whole =
            renderFramed (picture, {90, false}, framing, {240, 240}, juce::Image::ARGB);
        EXPECT_GT (test::psnr (fast, whole), 30.0);
    }
}

//==============================================================================
// The default framing gives today's bytes: every file through the load sequence with the default
// framing (reached again through steps, on a loader that has just loaded a framed picture) against
// the path that made the device picture and the preview before a framing could be chosen.

/** What a load made: its outcome, the device picture's bytes and the preview. */
struct Made
{
    LoadOutcome outcome = LoadOutcome::openFailed;
    std::vector<std::uint8_t> device;
    juce::Image preview;
};

Made madeBefore (const juce::String& path)
{
    Made made;
    ImageLoader loader;
    loader.setFitSize (devicePictureSize, devicePictureSize, pictureScaleStep);
    made.outcome = loader.loadOnCallingThread (path);
    if (made.outcome != LoadOutcome::ok)
        return made;
    const juce::Point<int> size{devicePictureSize, devicePictureSize};
    const auto pictures = renderPreviewAndDevicePicture (
        loader.image, size, size, loader.extension, loader.orientation.rotation,
        loader.orientation.mirrored, pictureScaleStep);
    auto command = std::make_unique<Command> (pictureScaleStep);
    if (command->encodeRenderedPicture (pictures.device, Command::payloadCapacity))
        made.device.assign (command->payload.begin(), command->payload.begin() + command->length);
    made.preview = pictures.preview;
    return made;
}

Made madeWith (ImageLoader& loader, const juce::String& path, const Framing& framing)
{
    Made made;
    loader.setFitSize (devicePictureSize, devicePictureSize, pictureScaleStep);
    auto command = std::make_unique<Command> (pictureScaleStep);
    PictureLoadRequest request;
    request.previewSize = {devicePictureSize, devicePictureSize};
    request.devicePicture = true;
    request.framing = framing;
    request.onCallingThread = true;
    const auto result = loadPictureFile (loader, path, request);
    command->encodeRenderedPicture (result.devicePicture);
    made.outcome = result.outcome;
    if (command->length > 0)
        made.device.assign (command->payload.begin(), command->payload.begin() + command->length);
    made.preview = result.preview;
    return made;
}

bool sameBytes (const juce::Image& a, const juce::Image& b)
{
    if (a.isValid() != b.isValid() || a.getBounds() != b.getBounds() ||
        a.getFormat() != b.getFormat())
        return false;
    if (!a.isValid())
        return true;
    const juce::Image::BitmapData da (a, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData db (b, juce::Image::BitmapData::readOnly);
    for (int y = 0; y < a.getHeight(); ++y)
        if (std::memcmp (da.getLinePointer (y), db.getLinePointer (y),
                         static_cast<std::size_t> (a.getWidth() * da.pixelStride)) != 0)
            return false;
    return true;
}

void expectMadeAsBefore (const Made& before, const Made& now)
{
    EXPECT_EQ (now.outcome, before.outcome);
    EXPECT_TRUE (now.device == before.device) << "device pictures of " << now.device.size()
                                              << " and " << before.device.size() << " bytes";
    EXPECT_TRUE (sameBytes (now.preview, before.preview));
}

/** The default framing as the picture frame comes back to it: zoomed in and out about the
    centre, fit and fill exchanged twice, turned round. */
Framing defaultReachedBySteps (juce::Point<int> framedSize)
{
    auto framing = Framing();
    framing = zoomedAbout (framing, framedSize, Framing::zoomStep, {0.5, 0.5});
    framing = zoomedAbout (framing, framedSize, 1.0 / Framing::zoomStep, {0.5, 0.5});
    framing = fitFillExchanged (fitFillExchanged (framing));
    for (int quarter = 0; quarter < 4; ++quarter)
        framing = turnedQuarter (
            framing, quarter % 2 == 0 ? framedSize : juce::Point<int> (framedSize.y, framedSize.x),
            true);
    return framing;
}

struct FileRow
{
    const char* name;
    std::function<juce::MemoryBlock()> bytes;
};

void PrintTo (const FileRow& row, std::ostream* out)
{
    *out << row.name;
}

class DefaultFraming : public testing::TestWithParam<FileRow>
{
};

TEST_P (DefaultFraming, GivesTodaysBytes)
{
    test::ScratchFolder scratch;
    const auto path = scratch.write (GetParam().name, GetParam().bytes()).getFullPathName();
    const auto before = madeBefore (path);
    ASSERT_EQ (before.outcome, LoadOutcome::ok);

    ImageLoader loader;
    const auto framed = madeWith (loader, path, framingOf (true, 4, {0.2, 0.8}, 90, true));
    ASSERT_EQ (framed.outcome, LoadOutcome::ok);

    const auto framing = defaultReachedBySteps ({1200, 900});
    ASSERT_TRUE (framing.isDefault());
    expectMadeAsBefore (before, madeWith (loader, path, framing));
}

INSTANTIATE_TEST_SUITE_P (
    Files, DefaultFraming,
    testing::Values (
        FileRow{"upright.jpg", [] { return test::jpegBytes (test::detailedPicture (1200, 900)); }},
        FileRow{"on-its-side.jpg",
                [] { return test::jpegWithOrientation (test::detailedPicture (1200, 900), 6); }},
        FileRow{"upside-down.jpg",
                [] { return test::jpegWithOrientation (test::detailedPicture (900, 1200), 3); }},
        FileRow{"transposed.jpg",
                [] { return test::jpegWithOrientation (test::detailedPicture (640, 480), 5); }},
        FileRow{"large.png", [] { return test::pngBytes (test::detailedPicture (2000, 1500)); }},
        FileRow{"alpha.png", []
                { return test::pngBytes (test::quadrantPicture (900, 700, juce::Image::ARGB)); }},
        FileRow{"strip.png", [] { return test::pngBytes (test::detailedPicture (3000, 40)); }},
        FileRow{"small.png", [] { return test::pngBytes (test::quadrantPicture (100, 60)); }},
        FileRow{"exact.png", [] { return test::pngBytes (test::detailedPicture (240, 240)); }},
        FileRow{"pixel.gif", [] { return test::redGifBytes(); }},
        FileRow{"tiny.bmp", [] { return test::smallBmpBytes(); }}),
    [] (const testing::TestParamInfo<FileRow>& info)
    { return juce::String (info.param.name).replaceCharacters ("-.", "__").toStdString(); });

// The same over other people's pictures, every one that either path takes or refuses.
TEST (DefaultFraming, GivesTodaysBytesForEveryCorpusPicture)
{
    BREVANE_REQUIRE_SHARED_FIXTURES ("", "the default framing gives today's device picture and "
                                         "preview for every shared picture");
    int files = 0;
    for (const auto& file : test::sharedFixtures().findChildFiles (juce::File::findFiles, true))
    {
        const auto path = file.getFullPathName();
        if (!isSupportedImageFile (path))
            continue;
        SCOPED_TRACE (path);
        ++files;
        ImageLoader loader;
        expectMadeAsBefore (madeBefore (path), madeWith (loader, path, Framing()));
    }
    EXPECT_GT (files, 0);
}

// What the desktop tool will do: the preview source loaded once, each framing's preview made
// from it, and the device picture of the same framing loaded from the file; the two show the
// same picture.
TEST (FramingPreview, ShowsWhatTheDevicePictureOfTheSameFramingShows)
{
    test::ScratchFolder scratch;
    const auto path =
        scratch.write ("side.jpg", test::jpegWithOrientation (test::detailedPicture (1200, 900), 6))
            .getFullPathName();
    ImageLoader loader;
    loader.setFitSize (devicePictureSize, devicePictureSize, pictureScaleStep);
    PictureLoadRequest request;
    request.decodedPicture = true;
    request.framing = FramingPreview::sourceFraming();
    request.onCallingThread = true;
    const auto source = loadPictureFile (loader, path, request);
    ASSERT_EQ (source.outcome, LoadOutcome::ok);
    const FramingPreview preview (source.picture, source.orientation, {240, 240});
    EXPECT_EQ (preview.framedSize (Framing()), juce::Point<int> (900, 1200));

    for (const auto& framing : {framingOf (true, 1), framingOf (false, 2.44140625, {0.7, 0.2}, 90),
                                framingOf (true, 32, {0.1, 0.9}, 180, true)})
    {
        SCOPED_TRACE (framingOptionsText (framing).toStdString());
        const auto device = madeWith (loader, path, framing);
        ASSERT_EQ (device.outcome, LoadOutcome::ok);
        const auto decoded = test::decodedJpeg (device.device.data(), device.device.size());
        const auto shown = preview.render (framing);
        EXPECT_GT (test::psnr (shown, decoded.convertedToFormat (juce::Image::ARGB)), 30.0);
    }
}

} // namespace
} // namespace brevane

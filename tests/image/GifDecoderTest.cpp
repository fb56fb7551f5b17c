/*
 * Checks the GIF decoder against streams built in memory, comparing pixels, alpha channel and
 * refusal reason. One table of cases drives three tests: plain decoding, decoding of the stream
 * cut short, and a comparison of two readers on the same bytes. Further tests compare reduced
 * decoding with an area average of the whole picture, compose a frame of many images in narrow
 * bands under a small pixel limit, and send GIF files through the image loader. Streams and
 * expected pixels are often built from the same index lists in separate calls, so those lists have
 * to be repeatable.
 */
#include "image/decoders/GifDecoder.h"
#include "image/decoders/LzwGifImageReader.h"
#include "image/encoder/PictureEncoder.h"
#include "image/geometry/PictureSize.h"
#include "image/geometry/Resampler.h"
#include "image/load/ImageLoader.h"

#include "helpers/GifBuilder.h"
#include "helpers/GifReaderTranscript.h"
#include "image/PictureTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace brevane
{
namespace
{
namespace gif = test::gif;
using gif::Bytes;
using gif::Stream;

constexpr std::uint32_t red = 0xff0000, green = 0x00ff00, blue = 0x0000ff, white = 0xffffff,
                        black = 0x000000;
// The position is the colour index used throughout the cases: 0 red, 1 green, 2 blue, 3 white.
const std::vector<std::uint32_t> fourColours{red, green, blue, white};

// Expected pixels as juce::Colour ARGB values, unpremultiplied.
constexpr std::uint32_t clear = 0x00000000;
constexpr std::uint32_t opaque (std::uint32_t rgb)
{
    return 0xff000000u | rgb;
}

juce::Image decoded (const Bytes& bytes, juce::Point<int> reducedSize = {})
{
    // The default size of 0 x 0 asks for the picture at its full size.
    return decodeGif (bytes.data(), bytes.size(), reducedSize);
}

std::vector<std::uint32_t> pixelsOf (const juce::Image& picture)
{
    // Rows are joined from top to bottom without a separator, so two pictures of different shape
    // but equal pixel count can compare equal; check the width and height separately where they
    // matter.
    std::vector<std::uint32_t> out;
    for (int y = 0; y < picture.getHeight(); ++y)
        for (int x = 0; x < picture.getWidth(); ++x)
            out.push_back (picture.getPixelAt (x, y).getARGB());
    return out;
}

/** 0 1 2 3 0 1 ... on each row, shifted by the row: every row and column differs. */
std::vector<int> pattern (int width, int height, int colours = 4)
{
    std::vector<int> indexes;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            indexes.push_back ((x + 3 * y) % colours);
    return indexes;
}

std::vector<std::uint32_t> colouredBy (const std::vector<int>& indexes,
                                       const std::vector<std::uint32_t>& colours)
{
    std::vector<std::uint32_t> out;
    for (const int index : indexes)
        out.push_back (opaque (colours[static_cast<std::size_t> (index)]));
    return out;
}

/** An 8 x 8 checkerboard, white on the even squares, sent one pixel per table: a clear code
    (two with @p doubled) before every pixel. */
Bytes checkerboard (bool doubled)
{
    // A minimum code size of 3 puts the clear code at 8 and the end code at 9 in the GIF standard,
    // although only the indexes 0 and 1 are used.
    gif::Codes codes{3, {}};
    for (int i = 0; i < 64; ++i)
    {
        codes.codes.push_back (codes.clear());
        if (doubled)
            codes.codes.push_back (codes.clear());
        // Column plus row decides the colour: i = 0 is column 0, row 0, sum 0, so index 1, white;
        // i = 8 is column 0, row 1, sum 1, so index 0, black.
        codes.codes.push_back (((i % 8) + (i / 8)) % 2 == 0 ? 1 : 0);
    }
    codes.codes.push_back (codes.end());
    return Stream (8, 8, {black, white}).image (0, 0, 8, 8, gif::packCodes (codes)).bytes();
}

std::vector<std::uint32_t> checkerboardPixels()
{
    std::vector<std::uint32_t> out;
    // Has to follow the same parity rule as the codes in checkerboard(), written here as colours
    // instead of indexes.
    for (int i = 0; i < 64; ++i)
        out.push_back (opaque (((i % 8) + (i / 8)) % 2 == 0 ? white : black));
    return out;
}

/** 100 x 100 pixels of 16 colours in a pseudo-random order: enough codes to fill the table. */
std::vector<int> noise()
{
    std::vector<int> indexes;
    // The seed is fixed because a case calls noise() twice, once to encode the stream and once for
    // the expected pixels, and both calls must give the same list.
    std::uint32_t seed = 1;
    for (int i = 0; i < 100 * 100; ++i)
    {
        // The unsigned product wraps at 32 bits by definition. The top four bits become the index,
        // so it lies in 0 to 15; the first seed, 1103527590, gives 4.
        seed = seed * 1103515245u + 12345u;
        indexes.push_back (static_cast<int> (seed >> 28));
    }
    return indexes;
}

std::vector<std::uint32_t> sixteenColours()
{
    std::vector<std::uint32_t> colours;
    // Each channel grows by its own step (15, 13 and 11), and index 15 gives 0xe1c3a5, so no
    // channel overflows into the next and all sixteen colours differ.
    for (std::uint32_t i = 0; i < 16; ++i)
        colours.push_back (i * 0x0f0d0b);
    return colours;
}

//==============================================================================
struct GifCase
{
    // Also becomes the test's name once other characters are turned into underscores, so two names
    // must still differ after that.
    std::string name;
    std::function<Bytes()> bytes; // made in the test: the table outlives the framework
    int width = 0;                // 0: refused
    int height = 0;
    std::function<std::vector<std::uint32_t>()> pixels; // top row first
    // Whether the picture has an alpha channel, not whether a pixel is transparent: some cases
    // expect the channel although all their pixels are opaque.
    bool alpha = false;
    PictureFailure reason = PictureFailure::none; // why it is refused
};

std::ostream& operator<< (std::ostream& out, const GifCase& c)
{
    return out << c.name;
}

GifCase refused (std::string name, std::function<Bytes()> bytes, PictureFailure reason)
{
    // The width of 0 marks the refusal. The pixel function stays empty, which is allowed because
    // the decoding test returns before it would call it.
    return {std::move (name), std::move (bytes), 0, 0, {}, false, reason};
}

std::vector<GifCase> gifCases()
{
    // Red, green, blue and white; with a graphic control extension naming @p transparent.
    const auto fourPixels = [] (int transparent = -1)
    {
        Stream stream (2, 2, fourColours);
        // A negative index leaves the control extension out altogether, which is a different
        // stream from one naming an unused index.
        if (transparent >= 0)
            stream.control (transparent);
        return stream.pixels (0, 0, 2, 2, {0, 1, 2, 3}).bytes();
    };
    // The expected result for a 1 x 1 screen on which nothing is drawn.
    const auto transparentDot = [] { return std::vector<std::uint32_t>{clear}; };

    return {
        {"four colours", [=] { return fourPixels(); }, 2, 2,
         [] {
             return colouredBy ({0, 1, 2, 3}, fourColours);
         }},
        {"interlaced, all four passes",
         [] {
             // Nineteen rows give each interlacing pass several rows: 0, 8 and 16, then 4 and 12,
             // then 2, 6, 10, 14 and 18, then the nine odd rows.
             return Stream (3, 19, fourColours).pixels (0, 0, 3, 19, pattern (3, 19), true).bytes();
         },
         3, 19, [] { return colouredBy (pattern (3, 19), fourColours); }},
        {"local colour table wins",
         [] {
             // Index 1 is green in the global table and white in the local one, so the pixel tells
             // which table was used.
             return Stream (1, 1, {red, green})
                 .pixels (0, 0, 1, 1, {1}, false, {blue, white})
                 .bytes();
         },
         1, 1, [] { return std::vector<std::uint32_t>{opaque (white)}; }},
        {"local colour table alone",
         [] {
             return Stream (1, 1, {}).pixels (0, 0, 1, 1, {1}, false, {blue, white}).bytes();
         },
         1, 1, [] { return std::vector<std::uint32_t>{opaque (white)}; }},
        {"transparent index", [=] { return fourPixels (0); }, 2, 2,
         [] {
             return std::vector<std::uint32_t>{clear, opaque (green), opaque (blue),
                                               opaque (white)};
         },
         true},
        {"transparent index past the colour table", [=] { return fourPixels (255); }, 2, 2,
         [] {
             // No pixel has index 255, so all four stay opaque, yet naming a transparent index is
             // enough for the alpha channel.
             return colouredBy ({0, 1, 2, 3}, fourColours);
         },
         true},
        {"transparent pixel with an index past the colour table",
         [] {
             // Index 3 lies past the two colours but is the transparent index, so it needs no
             // colour. Without the control extension the same kind of index is refused as
             // indexOutOfRange, as a later case shows.
             return Stream (1, 2, {red, green}).control (3).pixels (0, 0, 1, 2, {3, 1}).bytes();
         },
         1, 2,
         [] {
             return std::vector<std::uint32_t>{clear, opaque (green)};
         },
         true},
        {"last control extension counts",
         [] {
             // The pixel has index 1. Were the first control still in force it would be
             // transparent; under the second one only index 0 is.
             return Stream (1, 1, {red, green})
                 .control (1)
                 .control (0)
                 .pixels (0, 0, 1, 1, {1})
                 .bytes();
         },
         1, 1, [] { return std::vector<std::uint32_t>{opaque (green)}; }, true},
        {"other extensions stepped over",
         []
         {
             // A comment, an application extension of two data blocks and an extension with a
             // label of no known kind come before the image. None of them may disturb it or add an
             // alpha channel.
             return Stream (1, 1, {red, green})
                 .extension (0xfe, {{'h', 'i'}})
                 .extension (
                     0xff,
                     {{'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0', '1', '1'}, {1, 0, 0}})
                 .extension (0x2a, {{'a'}, {7}})
                 .pixels (0, 0, 1, 1, {1})
                 .bytes();
         },
         1, 1, [] { return std::vector<std::uint32_t>{opaque (green)}; }},
        {"image inside the screen",
         [] { return Stream (3, 2, fourColours).pixels (1, 1, 1, 1, {0}).bytes(); }, 3, 2,
         [] { return std::vector<std::uint32_t>{clear, clear, clear, clear, opaque (red), clear}; },
         true},
        {"image over the screen's edges",
         [] {
             // The image starts at (1, 1) on a 2 x 2 screen, so only its first pixel lands on it,
             // at the bottom right. The other three are cut off, and the uncovered screen stays
             // transparent.
             return Stream (2, 2, fourColours).pixels (1, 1, 2, 2, {0, 1, 2, 3}).bytes();
         },
         2, 2,
         [] {
             return std::vector<std::uint32_t>{clear, clear, clear, opaque (red)};
         },
         true},
        {"image outside the screen",
         [] {
             // The first position past a 2 x 2 screen is (2, 2), so nothing is drawn; the result
             // is still a valid picture of the screen's size.
             return Stream (2, 2, fourColours).pixels (2, 2, 2, 2, {0, 1, 2, 3}).bytes();
         },
         2, 2, [] { return std::vector<std::uint32_t> (4, clear); }, true},
        {"image larger than the screen",
         [] {
             // The screen sets the picture's size. Only the image's top left pixel, index 3, is
             // kept, and as the image covers the whole screen there is no alpha channel.
             return Stream (1, 1, fourColours).pixels (0, 0, 2, 2, {3, 1, 2, 0}).bytes();
         },
         1, 1, [] { return std::vector<std::uint32_t>{opaque (white)}; }},
        // The framework's decoder wrote outside its picture on the first of these and took an
        // empty picture for a success on the others.
        {"image zero wide",
         [] {
             // The data is a minimum code size of 2 followed at once by the empty block that ends
             // it. An image without pixels needs no codes, so this is accepted.
             return Stream (1, 1, {black, white}).image (0, 0, 0, 1, {2, 0}).bytes();
         },
         1, 1, transparentDot, true},
        {"image zero high",
         [] {
             return Stream (1, 1, {black, white}).image (0, 0, 1, 0, {2, 0}).bytes();
         },
         1, 1, transparentDot, true},
        {"image zero sized",
         [] {
             return Stream (1, 1, {black, white}).image (0, 0, 0, 0, {2, 0}).bytes();
         },
         1, 1, transparentDot, true},
        {"no image",
         [] {
             // A stream of a header, a colour table and a trailer is a valid, fully transparent
             // picture rather than a refusal.
             return Stream (1, 1, {black, white}).bytes();
         },
         1, 1, transparentDot, true},
        // The framework's decoder got half of these pixels wrong and left some unset.
        {"double clears", [] { return checkerboard (true); }, 8, 8, checkerboardPixels},
        {"a clear before every pixel", [] { return checkerboard (false); }, 8, 8,
         checkerboardPixels},
        {"full code table cleared",
         []
         {
             // Sixteen colours fit a minimum code size of 4. The noise compresses so badly that
             // its 10,000 pixels fill the table of 4,096 codes; here a clear code then starts a
             // new table.
             return Stream (100, 100, sixteenColours())
                 .image (0, 0, 100, 100, gif::packCodes (gif::encodeIndexes (noise(), 4, true)))
                 .bytes();
         },
         100, 100, [] { return colouredBy (noise(), sixteenColours()); }},
        {"full code table kept",
         []
         {
             // The same pixels without a clear code at the full table: the decoder has to go on
             // reading 12-bit codes without adding entries, and must reach the same result.
             return Stream (100, 100, sixteenColours())
                 .image (0, 0, 100, 100, gif::packCodes (gif::encodeIndexes (noise(), 4, false)))
                 .bytes();
         },
         100, 100, [] { return colouredBy (noise(), sixteenColours()); }},
        {"GIF87a",
         [] {
             return Stream (1, 1, {red, green}, "GIF87a").pixels (0, 0, 1, 1, {1}).bytes();
         },
         1, 1, [] { return std::vector<std::uint32_t>{opaque (green)}; }},

        // Images without a pause between them make one frame: each placed over the ones before,
        // after their disposal.
        {"two images side by side without a delay",
         []
         {
             // The left image puts 0 1 over 2 3 and the right one 3 2 over 1 0, so the joined rows
             // are 0 1 3 2 and 2 3 1 0. The alpha channel is expected although the two together
             // cover the screen, as neither does so alone.
             return Stream (4, 2, fourColours)
                 .pixels (0, 0, 2, 2, {0, 1, 2, 3})
                 .pixels (2, 0, 2, 2, {3, 2, 1, 0})
                 .bytes();
         },
         4, 2,
         [] {
             return colouredBy ({0, 1, 3, 2, 2, 3, 1, 0}, fourColours);
         },
         true},
        {"a delay after the first image ends the frame",
         []
         {
             // The delay of 10 belongs to the first image, so the second is never placed;
             // otherwise both pixels would be index 2.
             return Stream (2, 1, fourColours)
                 .control (-1, 10)
                 .pixels (0, 0, 2, 1, {0, 1})
                 .pixels (0, 0, 2, 1, {2, 2})
                 .bytes();
         },
         2, 1,
         [] {
             return colouredBy ({0, 1}, fourColours);
         }},
        {"the first image with a delay is the frame's last",
         []
         {
             // The image that carries the delay is itself still part of the frame. Index 1 is
             // placed in the middle, and the third image, after the delay, is left out, so the
             // last pixel keeps index 0.
             return Stream (3, 1, fourColours)
                 .pixels (0, 0, 3, 1, {0, 0, 0})
                 .control (-1, 5)
                 .pixels (1, 0, 1, 1, {1})
                 .pixels (2, 0, 1, 1, {2})
                 .bytes();
         },
         3, 1,
         [] {
             return colouredBy ({0, 1, 0}, fourColours);
         }},
        {"an image covering the screen without transparency makes an opaque frame",
         []
         {
             // The second image's index 3 is transparent and lets the 0 below show, giving 0 1 0
             // 2. The opaque first image already covers the screen, so no alpha channel is needed.
             return Stream (2, 2, fourColours)
                 .pixels (0, 0, 2, 2, {0, 0, 0, 0})
                 .control (3)
                 .pixels (0, 0, 2, 2, {3, 1, 3, 2})
                 .bytes();
         },
         2, 2,
         [] {
             return colouredBy ({0, 1, 0, 2}, fourColours);
         }},
        {"disposal to the background clears the image's area",
         []
         {
             // Disposal 2 is carried out before the next image is placed: the whole 3 x 2 area
             // becomes transparent, and only the green pixel at (1, 1) is drawn afterwards.
             return Stream (3, 2, fourColours)
                 .control (-1, 0, 2)
                 .pixels (0, 0, 3, 2, {0, 0, 0, 0, 0, 0})
                 .pixels (1, 1, 1, 1, {1})
                 .bytes();
         },
         3, 2,
         []
         { return std::vector<std::uint32_t>{clear, clear, clear, clear, opaque (green), clear}; },
         true},
        {"disposal to the previous state undoes the image",
         []
         {
             // The first image is kept (disposal 1). The second, all index 1, is undone (disposal
             // 3) before the third places index 2 at (1, 1), leaving 0 0 0 2. The alpha channel is
             // expected here although every pixel is opaque.
             return Stream (2, 2, fourColours)
                 .control (-1, 0, 1)
                 .pixels (0, 0, 2, 2, {0, 0, 0, 0})
                 .control (-1, 0, 3)
                 .pixels (0, 0, 2, 2, {1, 1, 1, 1})
                 .pixels (1, 1, 1, 1, {2})
                 .bytes();
         },
         2, 2,
         [] {
             return colouredBy ({0, 0, 0, 2}, fourColours);
         },
         true},
        {"the last image's disposal does not count",
         []
         {
             // Disposal is work done before a following image. Nothing follows this one, so its
             // pixel of index 3 stays instead of being cleared.
             return Stream (2, 1, fourColours)
                 .pixels (0, 0, 2, 1, {0, 0})
                 .control (-1, 0, 2)
                 .pixels (1, 0, 1, 1, {3})
                 .bytes();
         },
         2, 1,
         [] {
             return colouredBy ({0, 3}, fourColours);
         }},
        {"a later image's transparent pixels show the one below",
         []
         {
             // The transparent index 0 belongs to the second image only; in the first, index 0 is
             // plain red. Of the second image just the 3 is drawn, which turns 0 1 2 3 into 0 3 2
             // 3.
             return Stream (2, 2, fourColours)
                 .pixels (0, 0, 2, 2, {0, 1, 2, 3})
                 .control (0)
                 .pixels (0, 0, 2, 2, {0, 3, 0, 0}, true)
                 .bytes();
         },
         2, 2,
         [] {
             return colouredBy ({0, 3, 2, 3}, fourColours);
         }},
        {"a later image with its own colours",
         []
         {
             // Both images use index 1, which is green in the global table and white in the second
             // image's local table. The table has to be chosen for each image.
             return Stream (2, 1, {red, green})
                 .pixels (0, 0, 1, 1, {1})
                 .pixels (1, 0, 1, 1, {1}, false, {blue, white})
                 .bytes();
         },
         2, 1,
         [] {
             return std::vector<std::uint32_t>{opaque (green), opaque (white)};
         },
         true},
        {"the control before a plain text is the text's",
         []
         {
             // The plain text extension uses up the control before it. If the delay of 10 passed
             // on to the first image, the frame would end there and the second pixel would be 0
             // instead of 2.
             return Stream (2, 1, fourColours)
                 .control (-1, 10)
                 .extension (0x01, {Bytes (12, 1), {'h', 'i'}})
                 .pixels (0, 0, 2, 1, {0, 0})
                 .pixels (1, 0, 1, 1, {2})
                 .bytes();
         },
         2, 1,
         [] {
             return colouredBy ({0, 2}, fourColours);
         }},
        {"a cut after a whole image ends the frame there",
         []
         {
             auto bytes = Stream (2, 1, fourColours)
                              .pixels (0, 0, 2, 1, {0, 0})
                              .pixels (1, 0, 1, 1, {1})
                              .pixels (0, 0, 1, 1, {2})
                              .bytes();
             // The last four bytes hold the trailer and the end of the third image's data. That
             // image is dropped as incomplete and the two whole ones before it make the frame;
             // otherwise the first pixel would be 2.
             bytes.resize (bytes.size() - 4);
             return bytes;
         },
         2, 1,
         [] {
             return colouredBy ({0, 1}, fourColours);
         }},
        {"a later image off the screen changes nothing",
         [] {
             // Column 2 is just past a screen two wide, so the second image is read but none of it
             // is placed.
             return Stream (2, 1, fourColours)
                 .pixels (0, 0, 2, 1, {0, 1})
                 .pixels (2, 0, 1, 1, {2})
                 .bytes();
         },
         2, 1,
         [] {
             return colouredBy ({0, 1}, fourColours);
         }},
        refused (
            "a later image's index past its colour table",
            []
            {
                // A sound first image does not save the frame: unlike a cut stream, a later image
                // with a wrong index refuses the whole picture.
                return Stream (2, 1, {red, green})
                    .pixels (0, 0, 2, 1, {0, 0})
                    .pixels (0, 0, 1, 1, {3})
                    .bytes();
            },
            PictureFailure::indexOutOfRange),
        refused (
            "a later image without a colour table",
            []
            {
                // There is no global table, and the first image's local table does not carry over
                // to the second.
                return Stream (2, 1, {})
                    .pixels (0, 0, 2, 1, {0, 0}, false, {red, green})
                    .pixels (0, 0, 1, 1, {0})
                    .bytes();
            },
            PictureFailure::noColourTable),
        refused (
            "a later image larger than the pixel limit",
            []
            {
                // One column more than 16384 x 16384. The size of a later image counts even where
                // almost all of it is off the screen, and it is refused for its size although its
                // data is empty as well.
                return Stream (1, 1, {red, green})
                    .pixels (0, 0, 1, 1, {1})
                    .image (0, 0, 16385, 16384, {2, 0})
                    .bytes();
            },
            PictureFailure::tooManyPixels),
        refused (
            "a later image's corrupt data",
            []
            {
                // After the code size of 2 come sixteen set bits. The first 3-bit code is
                // therefore 7, which is no colour, not clear (4) and not end (5), so there is
                // nothing to decode.
                return Stream (2, 2, {black, white})
                    .pixels (0, 0, 2, 2, {0, 1, 1, 0})
                    .image (0, 0, 2, 2, {2, 2, 0xff, 0xff, 0})
                    .bytes();
            },
            PictureFailure::corruptData),

        refused (
            "screen zero wide",
            [] {
                return Stream (0, 1, {black, white}).bytes();
            },
            PictureFailure::noSize),
        refused (
            "screen zero high",
            [] {
                return Stream (1, 0, {black, white}).bytes();
            },
            PictureFailure::noSize),
        refused (
            "screen zero sized",
            [] {
                return Stream (0, 0, {black, white}).bytes();
            },
            PictureFailure::noSize),
        // Minimum code sizes past the 12-bit code table: the framework's decoder read outside
        // its tables on these.
        refused (
            "code size 12",
            [] {
                // A minimum code size of 12 would put the clear code at 4096, which already needs
                // 13 bits.
                return Stream (2, 2, {black, white})
                    .image (0, 0, 2, 2, {12, 2, 0x10, 0x01, 0})
                    .bytes();
            },
            PictureFailure::corruptData),
        refused (
            "code size 255",
            []
            {
                // The codes themselves are packed as for size 2; only the announced code size is
                // 255, so the refusal has to come from that byte.
                auto codes = gif::encodeIndexes ({0, 1, 1, 0}, 2);
                return Stream (2, 2, {black, white})
                    .image (0, 0, 2, 2, gif::packCodes (codes, 255))
                    .bytes();
            },
            PictureFailure::corruptData),
        refused (
            "first code not in the table",
            [] {
                return Stream (2, 2, {black, white})
                    .image (0, 0, 2, 2, {2, 2, 0xff, 0xff, 0})
                    .bytes();
            },
            PictureFailure::corruptData),
        refused (
            "end code before the last pixel",
            []
            {
                // With code size 2, 4 is clear and 5 is end. The three codes between them give
                // three pixels where the 2 x 2 image needs four.
                gif::Codes codes{2, {4, 1, 1, 1, 5}};
                return Stream (2, 2, fourColours)
                    .image (0, 0, 2, 2, gif::packCodes (codes))
                    .bytes();
            },
            PictureFailure::corruptData),
        refused (
            "data ends before the last pixel",
            []
            {
                // Two codes of 3 bits take 6 of the byte's 8 bits. The data blocks are properly
                // ended, so this counts as corrupt data, while a stream that stops midway counts
                // as truncated.
                gif::Codes codes{2, {4, 1}}; // its byte has no room for a second code
                return Stream (2, 2, fourColours)
                    .image (0, 0, 2, 2, gif::packCodes (codes))
                    .bytes();
            },
            PictureFailure::corruptData),
        refused (
            "stream cut inside the image data",
            []
            {
                auto bytes = Stream (2, 2, fourColours).pixels (0, 0, 2, 2, {0, 1, 2, 3}).bytes();
                // The same cut of four bytes as in the case above that keeps its frame, but here
                // no whole image comes before it, so there is nothing to show.
                bytes.resize (bytes.size() - 4);
                return bytes;
            },
            PictureFailure::truncated),
        refused (
            "stream cut inside an extension",
            []
            {
                // The comment of 40 bytes loses its end. Without the cut, a stream with no image
                // would be a transparent picture, so the refusal comes from the cut alone.
                auto bytes =
                    Stream (1, 1, {red, green}).extension (0xfe, {Bytes (40, 'x')}).bytes();
                bytes.resize (bytes.size() - 10);
                return bytes;
            },
            PictureFailure::truncated),
        refused (
            "index past the colour table",
            [] {
                // No control extension makes index 3 transparent, so with two colours it has none
                // to show.
                return Stream (1, 2, {red, green}).pixels (0, 0, 1, 2, {1, 3}).bytes();
            },
            PictureFailure::indexOutOfRange),
        refused (
            "no colour table", [] { return Stream (1, 1, {}).pixels (0, 0, 1, 1, {0}).bytes(); },
            PictureFailure::noColourTable),
        refused (
            "a byte that starts no block",
            [] {
                // After the colour table a block has to start with a known introducer byte. The
                // decoder does not search onwards for the sound image that follows.
                return Stream (1, 1, {red, green}).raw ({'x'}).pixels (0, 0, 1, 1, {1}).bytes();
            },
            PictureFailure::badBlock),
        refused (
            "not a GIF", [] { return Bytes{'G', 'I', 'X', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0}; },
            PictureFailure::unknownKind),
        refused (
            "screen larger than the pixel limit",
            [] {
                // The screen alone is over the limit, one column more than 16384 x 16384, although
                // its single image has one pixel.
                return Stream (16385, 16384, {red, green}).pixels (0, 0, 1, 1, {1}).bytes();
            },
            PictureFailure::tooManyPixels),
        refused (
            "image larger than the pixel limit",
            [] {
                return Stream (1, 1, {red, green}).image (0, 0, 16385, 16384, {2, 0}).bytes();
            },
            PictureFailure::tooManyPixels),
    };
}

class GifDecoding : public testing::TestWithParam<GifCase>
{
};

// Every pixel as the standard places it, or no picture at all.
TEST_P (GifDecoding, DecodesAsTheStandardSaysOrRefuses)
{
    const auto& c = GetParam();
    const auto bytes = c.bytes();
    // Starts as none, so an accepted stream also checks that the decoder reports no reason.
    auto why = PictureFailure::none;
    const auto picture = decodeGif (bytes.data(), bytes.size(), {}, &why);
    EXPECT_EQ (why, c.reason);
    if (c.width == 0)
    {
        EXPECT_FALSE (picture.isValid());
        return;
    }
    ASSERT_TRUE (picture.isValid());
    EXPECT_EQ (picture.getWidth(), c.width);
    EXPECT_EQ (picture.getHeight(), c.height);
    EXPECT_EQ (picture.hasAlphaChannel(), c.alpha);
    EXPECT_EQ (pixelsOf (picture), c.pixels());
}

// A stream cut anywhere is refused or decoded, never read past its end (the sanitizers watch):
// at every length through the header, the tables and the first blocks, then spread over the rest.
TEST_P (GifDecoding, EveryCutOfTheStreamEndsCleanly)
{
    const auto bytes = GetParam().bytes();
    // The step is 1 below 512 bytes and 61 from there on, so lengths run 511, 512, 573. Long
    // streams such as the noise are thereby sampled instead of cut at each byte. The full length
    // is left to the test above.
    for (std::size_t length = 0; length < bytes.size(); length += length < 512 ? 1 : 61)
    {
        // The copy gives the cut a buffer of its own. Within the full stream a read past the cut
        // would land on valid memory and the sanitizers would not notice it.
        const Bytes cut (bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t> (length));
        const auto picture = decodeGif (cut.data(), cut.size(), {});
        if (picture.isValid())
        {
            EXPECT_GT (picture.getWidth() * picture.getHeight(), 0) << length;
        }
    }
}

// The reader of the systems without a GIF library tells what the library's reader tells, of
// every stream and every cut of it, row by row (where there is no library, both are ours).
TEST_P (GifDecoding, OurReaderReadsAsTheLibraryReaderDoes)
{
    const auto bytes = GetParam().bytes();
    // Unlike the test before, this one includes the full length, so the readers are also compared
    // on the whole stream.
    for (std::size_t length = 0; length <= bytes.size(); length += length < 512 ? 1 : 61)
    {
        const Bytes cut (bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t> (length));
        // GIF heights are 16-bit, so a band of 65,536 rows takes any image at once, while bands of
        // 3 make the readers stop and go on within an image.
        for (const int band : {1 << 16, 3})
            ASSERT_EQ (
                test::gifReaderTranscript (openLzwGifImageReader, cut.data(), cut.size(), band),
                test::gifReaderTranscript (openGifImageReader, cut.data(), cut.size(), band))
                << length << " bytes, bands of " << band;
    }
}

INSTANTIATE_TEST_SUITE_P (Streams, GifDecoding, testing::ValuesIn (gifCases()),
                          [] (const testing::TestParamInfo<GifCase>& p)
                          {
                              auto name = p.param.name;
                              for (auto& ch : name)
                                  if (!std::isalnum (static_cast<unsigned char> (ch)))
                                      ch = '_';
                              return name;
                          });

//==============================================================================
struct ReducedCase
{
    const char* name;
    bool interlaced;
    bool transparent;
    int left, top, width, height; // of the image on a 300 x 200 screen
};

std::ostream& operator<< (std::ostream& out, const ReducedCase& c)
{
    return out << c.name;
}

class GifReducedDecoding : public testing::TestWithParam<ReducedCase>
{
};

// Decoded at reduced size, row by row and in the interlaced order, the picture is exactly the
// area average of the whole one, and carries the screen's size.
TEST_P (GifReducedDecoding, EqualsTheAreaAverageOfTheWholePicture)
{
    const auto& c = GetParam();
    std::vector<int> indexes;
    for (int y = 0; y < c.height; ++y)
        for (int x = 0; x < c.width; ++x)
            indexes.push_back ((x / 3 + y / 5 + x * y) % 16);
    // The screen is fixed at 300 x 200; the position and size from the case apply to the image
    // alone, which may leave parts of it bare.
    Stream stream (300, 200, sixteenColours());
    if (c.transparent)
        stream.control (5);
    const auto bytes =
        stream.pixels (c.left, c.top, c.width, c.height, indexes, c.interlaced, {}, 4).bytes();

    const auto whole = decoded (bytes);
    ASSERT_TRUE (whole.isValid());
    // An exact half, a size with uneven ratios on both axes, one that shrinks the height only, and
    // a single pixel averaging the whole screen.
    for (const auto size : {juce::Point<int> (150, 100), juce::Point<int> (97, 31),
                            juce::Point<int> (300, 13), juce::Point<int> (1, 1)})
    {
        SCOPED_TRACE (size.toString());
        const auto reduced = decoded (bytes, size);
        ASSERT_TRUE (reduced.isValid());
        // Reducing must not change whether there is an alpha channel, even when the averaged
        // pixels all turn out opaque.
        EXPECT_EQ (reduced.getFormat(), whole.getFormat());
        EXPECT_EQ (fullSizeOf (reduced), juce::Point<int> (300, 200));
        // The reference is built from the finished whole picture, so equality is exact, with no
        // allowance for rounding.
        EXPECT_EQ (pixelsOf (reduced), pixelsOf (areaAveraged (whole, size.x, size.y)));
    }
}

// In the last case the image reaches column 350 and row 250, so just 50 x 50 of its pixels are on
// the screen. Being interlaced, its visible rows arrive out of order, mixed with rows to be
// dropped.
INSTANTIATE_TEST_SUITE_P (
    Images, GifReducedDecoding,
    testing::Values (ReducedCase{"whole screen", false, false, 0, 0, 300, 200},
                     ReducedCase{"whole screen interlaced", true, false, 0, 0, 300, 200},
                     ReducedCase{"transparent pixels", false, true, 0, 0, 300, 200},
                     ReducedCase{"part of the screen", false, false, 40, 30, 170, 101},
                     ReducedCase{"part of the screen interlaced", true, true, 40, 30, 170, 101},
                     ReducedCase{"over the bottom right edge", true, false, 250, 150, 100, 100}));

//==============================================================================
/** A 300 x 200 frame of many images: 40 strips from top to bottom (every third interlaced),
    more than are read on from band to band, then an image cleared to the background after it,
    one undone after it and an interlaced one with transparent pixels over all of them. */
Bytes manyImages()
{
    Stream stream (300, 200, sixteenColours());
    for (int strip = 0; strip < 40; ++strip)
    {
        std::vector<int> indexes;
        for (int y = 0; y < 200; ++y)
            for (int x = 0; x < 7; ++x)
                indexes.push_back ((strip + x + y / 3) % 16);
        // Forty strips of 7 columns end at column 280. The last twenty columns stay bare, which
        // leaves transparent pixels in the final frame.
        stream.pixels (strip * 7, 0, 7, 200, indexes, strip % 3 == 0, {}, 4);
    }
    const auto pattern16 = [] (int width, int height)
    {
        std::vector<int> indexes;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                indexes.push_back ((x / 3 + y / 5 + x * y) % 16);
        return indexes;
    };
    // Each control applies to the image right after it, so the order of these calls is the content
    // of the test. The first image clears a hole into the strips, the second covers everything
    // with index 9 and must leave no trace, and the third lets the result show through its index
    // 7.
    return stream.control (-1, 0, 2)
        .pixels (20, 30, 170, 101, pattern16 (170, 101), true, {}, 4)
        .control (-1, 0, 3)
        .pixels (0, 0, 300, 200, std::vector<int> (300 * 200, 9), false, {}, 4)
        .control (7)
        .pixels (100, 50, 150, 140, pattern16 (150, 140), true, {}, 4)
        .bytes();
}

// Composed a band of ten rows at a time (a pixel limit a sixty-fourth of which is ten rows of
// the screen), the frame is the one composed in one band, and reduced while it is composed,
// exactly the area average of that.
TEST (GifComposition, BandsOfRowsMakeTheFrameOfOneBand)
{
    const auto bytes = manyImages();
    const auto oneBand = decoded (bytes);
    ASSERT_TRUE (oneBand.isValid());
    // Makes sure that the comparisons below also cover transparent pixels, here the bare columns
    // and the cleared area.
    ASSERT_TRUE (oneBand.hasAlphaChannel());

    // 192,000 pixels, of which a sixty-fourth is 3,000, or ten rows of 300. The limit also has to
    // stay above the screen's own 60,000 pixels, or the stream would be refused for its size.
    constexpr std::int64_t tenRowBands = 64 * 300 * 10;
    auto why = PictureFailure::none;
    const auto banded = decodeGif (bytes.data(), bytes.size(), {}, &why, tenRowBands);
    EXPECT_EQ (why, PictureFailure::none);
    EXPECT_EQ (pixelsOf (banded), pixelsOf (oneBand));
    for (const auto size : {juce::Point<int> (150, 100), juce::Point<int> (97, 31),
                            juce::Point<int> (300, 13), juce::Point<int> (1, 1)})
    {
        SCOPED_TRACE (size.toString());
        const auto reduced = decodeGif (bytes.data(), bytes.size(), size, &why, tenRowBands);
        ASSERT_TRUE (reduced.isValid());
        EXPECT_EQ (fullSizeOf (reduced), juce::Point<int> (300, 200));
        EXPECT_EQ (pixelsOf (reduced), pixelsOf (areaAveraged (oneBand, size.x, size.y)));
    }
}

// With bands of three rows, the strips past those read on from band to band are read again
// from their top in each band, more than twice the pixel limit: refused rather than kept busy.
TEST (GifComposition, ImagesThatWouldBeReadAgainAndAgainAreRefused)
{
    const auto bytes = manyImages();
    auto why = PictureFailure::none;
    // The limit equals the screen's 60,000 pixels, so the size itself passes. A sixty-fourth is
    // 937 pixels, which holds three whole rows of 300.
    EXPECT_FALSE (decodeGif (bytes.data(), bytes.size(), {}, &why, 300 * 200).isValid());
    EXPECT_EQ (why, PictureFailure::tooMuchToCompose);
    // Reset because the first call has left the same reason here; without this the second check
    // could pass on the old value.
    why = PictureFailure::none;
    // Asking for a small result does not lower the work of composing, so the refusal is the same.
    EXPECT_FALSE (decodeGif (bytes.data(), bytes.size(), {30, 20}, &why, 300 * 200).isValid());
    EXPECT_EQ (why, PictureFailure::tooMuchToCompose);
}

// A frame of 65,536 images is composed; one more, and it is refused: a stream of a few bytes
// per image could otherwise hold millions of them, each with its place kept. (All but the last
// are undone after them, which keeps the test quick: their pixels are never decoded.)
TEST (GifComposition, AtMost65536ImagesAreComposed)
{
    const auto onePixel = gif::packCodes (gif::encodeIndexes ({1}, 2));
    const auto undone = Stream (1, 1, {}).control (-1, 0, 3).image (0, 0, 1, 1, onePixel).bytes();
    // The header takes 6 bytes and the screen description 7. The offset of 13 holds only because
    // this stream has no global colour table, which would follow them.
    const Bytes block (undone.begin() + 13, undone.end() - 1); // no header, no trailer
    for (const int images : {65536, 65537})
    {
        Bytes blocks;
        // Counting from 1 leaves room for the last image, which is added below without being
        // undone, so the total is exactly the number under test.
        for (int i = 1; i < images; ++i)
            blocks.insert (blocks.end(), block.begin(), block.end());
        const auto bytes =
            Stream (1, 1, {red, green}).raw (blocks).image (0, 0, 1, 1, onePixel).bytes();
        auto why = PictureFailure::none;
        const auto picture = decodeGif (bytes.data(), bytes.size(), {}, &why);
        EXPECT_EQ (picture.isValid(), images == 65536) << images;
        EXPECT_EQ (why, images == 65536 ? PictureFailure::none : PictureFailure::tooMuchToCompose);
    }
}

//==============================================================================
// The loader takes the GIF through the header checks and this decoder; the transparent parts
// stay transparent in the preview and become black in the device picture.
TEST (GifLoading, TransparencyReachesThePreviewAndTheDevicePictureIsBlackThere)
{
    std::vector<int> indexes (900 * 600, 1);
    // Index 0 is red in the table, so a loss of transparency would show as red on the left rather
    // than pass for black or white.
    for (int y = 0; y < 600; ++y)
        for (int x = 0; x < 450; ++x)
            indexes[static_cast<std::size_t> (y * 900 + x)] = 0; // left half transparent
    const auto bytes =
        Stream (900, 600, {red, white}).control (0).pixels (0, 0, 900, 600, indexes).bytes();

    test::ScratchFolder scratch;
    ImageLoader loader;
    // The fit size has to be set before loading, since it is what lets the decoder reduce the
    // picture while reading it.
    loader.setFitSize (devicePictureSize, devicePictureSize);
    ASSERT_EQ (
        loader.load (scratch.write ("half.gif", {bytes.data(), bytes.size()}).getFullPathName()),
        LoadOutcome::ok);
    EXPECT_LT (loader.image.getWidth(), 900); // reduced while decoded
    EXPECT_EQ (fullSizeOf (loader.image), juce::Point<int> (900, 600));

    const auto preview = makePreviewPicture (loader.image, 240, 240, loader.extension, 0.0f, false,
                                             pictureScaleStep);
    const auto device = renderPicture (loader.image, 240, 240, juce::Image::RGB, loader.extension,
                                       0.0f, false, pictureScaleStep);
    // Row 120 is the middle of the 240 x 240 result; column 30 lies in the transparent left half
    // and column 210 in the white right half, both well away from the border between them.
    EXPECT_EQ (preview.getPixelAt (30, 120).getAlpha(), 0);
    EXPECT_EQ (preview.getPixelAt (210, 120), juce::Colours::white);
    EXPECT_EQ (device.getPixelAt (30, 120), juce::Colours::black);
    EXPECT_EQ (device.getPixelAt (210, 120), juce::Colours::white);
}

TEST (GifLoading, RefusedStreamFailsToOpenUnderEveryName)
{
    const auto bytes = Stream (1, 0, {black, white}).bytes();
    test::ScratchFolder scratch;
    // The bytes are the same GIF each time. The reason noSize under a .png or .jpg name shows that
    // the content, not the extension, picks the decoder.
    for (const auto* name : {"a.gif", "a.png", "a.jpg"})
    {
        SCOPED_TRACE (name);
        const auto path = scratch.write (name, {bytes.data(), bytes.size()}).getFullPathName();
        ImageLoader loader;
        auto why = PictureFailure::none;
        EXPECT_EQ (loader.load (path, &why), LoadOutcome::openFailed);
        EXPECT_EQ (why, PictureFailure::noSize);
        // The second round sets a fit size and loads on the calling thread, so both ways of
        // loading have to report the same outcome and reason.
        loader.setFitSize (devicePictureSize, devicePictureSize);
        why = PictureFailure::none;
        EXPECT_EQ (loader.loadOnCallingThread (path, &why), LoadOutcome::openFailed);
        EXPECT_EQ (why, PictureFailure::noSize);
    }
}

} // namespace
} // namespace brevane

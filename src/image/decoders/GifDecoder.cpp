#include "image/decoders/GifDecoder.h"

#include "image/decoders/GifImageReader.h"
#include "image/geometry/Resampler.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <new>
#include <vector>

namespace brevane
{
namespace
{
/** The colour of every index in the picture's own pixel layout, and which indexes have one. */
struct Palette
{
    Palette (const GifColourTable& table, int transparentIndex, bool alpha)
        : pixelBytes (alpha ? 4 : 3)
    {
        for (int i = 0; i < table.count; ++i)
        {
            const auto* rgb = table.rgb.data() + 3 * i;
            set (i, 0xff, rgb[0], rgb[1], rgb[2]);
        }
        // The transparent index needs no colour, even one past the end of the table.
        if (transparentIndex >= 0 && transparentIndex < 256)
        {
            set (transparentIndex, 0, 0, 0, 0);
            transparent = transparentIndex;
        }
    }

    void set (int index, juce::uint8 alpha, juce::uint8 red, juce::uint8 green, juce::uint8 blue)
    {
        auto* out = entries[static_cast<std::size_t> (index)].data();
        if (pixelBytes == 4)
        {
            juce::PixelARGB pixel; // premultiplied, as the framework's decoder made them
            pixel.setARGB (alpha, red, green, blue);
            pixel.premultiply();
            std::memcpy (out, &pixel, 4);
        }
        else
        {
            out[juce::PixelRGB::indexR] = red;
            out[juce::PixelRGB::indexG] = green;
            out[juce::PixelRGB::indexB] = blue;
        }
        usable[static_cast<std::size_t> (index)] = true;
    }

    int pixelBytes;
    int transparent = -1; // past every index: none
    std::array<std::array<juce::uint8, 4>, 256> entries{};
    std::array<bool, 256> usable{};
};

/** Writes the colours of @p count indexes to @p out, the transparent index as a transparent
    pixel; false at an index without a colour. The pixel size is a constant so that each copy
    is a plain move. */
template <std::size_t pixelBytes>
bool colourRow (const Palette& palette, const std::uint8_t* indexes, int count, juce::uint8* out)
{
    for (int x = 0; x < count; ++x, out += pixelBytes)
    {
        const auto index = indexes[x];
        if (!palette.usable[index])
            return false;
        std::memcpy (out, palette.entries[index].data(), pixelBytes);
    }
    return true;
}

/** colourRow() over what is on the screen already: the transparent index leaves it. */
template <std::size_t pixelBytes>
bool drawRow (const Palette& palette, const std::uint8_t* indexes, int count, juce::uint8* out)
{
    for (int x = 0; x < count; ++x, out += pixelBytes)
    {
        const auto index = indexes[x];
        if (index == palette.transparent)
            continue;
        if (!palette.usable[index])
            return false;
        std::memcpy (out, palette.entries[index].data(), pixelBytes);
    }
    return true;
}

/** The images a viewer shows before its first pause, as far as they change the screen. */
struct Composition
{
    /** One image to draw, or one whose area is cleared to the background after it was shown. */
    struct Step
    {
        GifImage image;
        bool clears = false;
    };

    int count = 0; // images up to the first pause, also those that change nothing
    GifImage first;
    std::vector<Step> steps;
    bool opaque = false; // every pixel of the result is covered
};

// The most images a frame is composed of: far more than any picture made of many images has
// (a "high colour" GIF of a full-HD photograph in tiles of 16 x 16 pixels has 8,100), and few
// enough that what is kept of each (50 bytes) stays small; a stream of a few bytes per image may
// otherwise hold millions of them.
constexpr int maxComposedImages = 1 << 16;

/** Reads the images up to and including the first one with a delay after it, or to the last
    one. What a stream holds after an image that can be read in whole (a cut or a wrong byte)
    ends the composition there, as it ends a viewer's; only the first image must be whole. */
PictureFailure planComposition (GifImageReader& reader, std::int64_t maxPixels, Composition& plan)
{
    const int screenWidth = reader.screenWidth();
    const int screenHeight = reader.screenHeight();
    const auto onScreen = [=] (const GifImage& image)
    {
        return image.width > 0 && image.height > 0 && image.left < screenWidth &&
               image.top < screenHeight;
    };

    // Each image is placed once the next one shows that it was not the last: only the last
    // image's disposal makes no difference to the frame.
    bool pending = false;
    GifImage previous;
    const auto place = [&] (const GifImage& image, bool last)
    {
        const bool undone = !last && (image.disposal == 2 || image.disposal == 3);
        if (undone)
            plan.opaque = false;
        if (image.disposal == 3 && !last)
            return PictureFailure::none; // its area goes back to what it was before it
        if (!onScreen (image))
            return PictureFailure::none;
        if (!undone && !image.hasColours)
            return PictureFailure::noColourTable;
        plan.steps.push_back ({image, undone});
        return PictureFailure::none;
    };

    for (;;)
    {
        GifImage image;
        bool found = false;
        if (const auto why = reader.nextImage (image, found); why != PictureFailure::none)
        {
            if (plan.count == 0)
                return why;
            break;
        }
        if (!found)
            break;
        // The first image is decoded whole even where the screen cuts it (time), and the
        // header check holds it to the limit; the others are held to it alike.
        if (std::int64_t{image.width} * image.height > maxPixels)
            return PictureFailure::tooManyPixels;

        if (++plan.count > maxComposedImages)
            return PictureFailure::tooMuchToCompose;
        if (plan.count == 1)
        {
            plan.first = image;
            plan.opaque = image.left == 0 && image.top == 0 && image.width >= screenWidth &&
                          image.height >= screenHeight && image.transparentIndex < 0;
        }
        if (pending)
            if (const auto why = place (previous, false); why != PictureFailure::none)
                return why;
        previous = image;
        pending = true;
        if (image.delay > 0)
            break;
    }
    return pending && plan.count > 1 ? place (previous, true) : PictureFailure::none;
}

/** Places one image on the screen as it stands in the stream, which is the picture when
    nothing is composed with it: its rows straight into @p rows, interlaced ones in their
    order. */
PictureFailure decodeFirstImage (GifImageReader& reader, const GifImage& image,
                                 juce::Point<int> reducedSize, juce::Image& result)
{
    const int screenWidth = reader.screenWidth();
    const int screenHeight = reader.screenHeight();
    const bool hasPixels = image.width > 0 && image.height > 0;
    if (hasPixels && !image.hasColours)
        return PictureFailure::noColourTable;

    std::unique_ptr<GifImageRows> pixels;
    if (hasPixels)
    {
        auto why = PictureFailure::none;
        pixels = reader.openRows (image, why);
        if (pixels == nullptr)
            return why;
    }

    const bool coversScreen = hasPixels && image.left == 0 && image.top == 0 &&
                              image.width >= screenWidth && image.height >= screenHeight;
    const bool alpha = !coversScreen || image.transparentIndex >= 0;
    // With alpha the picture starts cleared: transparent wherever the image leaves the screen.
    DecodedRows rows (alpha ? juce::Image::ARGB : juce::Image::RGB, screenWidth, screenHeight,
                      reducedSize, alpha);
    if (!rows.isReady())
        return PictureFailure::noMemory;

    if (hasPixels)
    {
        const Palette palette (pixels->colours(), image.transparentIndex, alpha);
        const int firstColumn = std::min (image.left, screenWidth);
        const int count = std::min (image.left + image.width, screenWidth) - firstColumn;
        const auto pixelBytes = static_cast<std::size_t> (palette.pixelBytes);
        auto failure = PictureFailure::none;
        const auto why = pixels->readRows (
            0, image.height,
            [&] (int row, const std::uint8_t* indexes)
            {
                const int y = image.top + row;
                if (y >= screenHeight)
                    return true; // decoded all the same: a corrupt stream below the screen fails
                // Visible columns begin at the image's left edge; those past the screen are cut.
                auto* out = rows.line (y) + static_cast<std::size_t> (firstColumn) * pixelBytes;
                if (count > 0 && !(pixelBytes == 4 ? colourRow<4> (palette, indexes, count, out)
                                                   : colourRow<3> (palette, indexes, count, out)))
                {
                    failure = PictureFailure::indexOutOfRange;
                    return false;
                }
                rows.finish (y);
                return true;
            });
        if (failure != PictureFailure::none)
            return failure;
        if (why != PictureFailure::none)
            return why;
    }

    // The screen's rows above and below the image, and those of an image without pixels.
    const int coveredTop = hasPixels ? std::min (image.top, screenHeight) : screenHeight;
    const int coveredEnd = hasPixels ? std::min (image.top + image.height, screenHeight) : 0;
    for (int y = 0; y < screenHeight; ++y)
        if (y < coveredTop || y >= coveredEnd)
            rows.finishZeros (y);

    result = rows.result();
    return PictureFailure::none;
}

/** An image whose rows are being read, band after band. */
struct OpenImage
{
    std::size_t step;
    std::unique_ptr<GifImageRows> rows;
    Palette palette;
};

// Images read on from band to band, each with its decoders; any more are read again from
// their first row in each band they reach.
constexpr std::size_t maxOpenImages = 32;

/** Composes the images of @p plan on the screen a band of rows at a time, each band in full
    before its rows go on, so that only one band of the screen is held while the picture is
    reduced. The bands are the same whether it is or not, and so is the work. */
PictureFailure compose (GifImageReader& reader, const Composition& plan,
                        juce::Point<int> reducedSize, int bandPixels, juce::Image& result)
{
    const int screenWidth = reader.screenWidth();
    const int screenHeight = reader.screenHeight();
    const bool alpha = !plan.opaque;
    const auto pixelBytes = static_cast<std::size_t> (alpha ? 4 : 3);
    const auto rowBytes = static_cast<std::size_t> (screenWidth) * pixelBytes;

    DecodedRows rows (alpha ? juce::Image::ARGB : juce::Image::RGB, screenWidth, screenHeight,
                      reducedSize, true, DecodedRows::Order::topDown);
    if (!rows.isReady())
        return PictureFailure::noMemory;
    const bool inPlace = rows.holdsWholePicture();
    const int bandRows = std::clamp (bandPixels / screenWidth, 1, screenHeight);
    std::vector<juce::uint8> band (inPlace ? 0 : rowBytes * static_cast<std::size_t> (bandRows));
    std::vector<OpenImage> open;
    int nextBand = 0;
    const auto pixelsAbove = [&] (const OpenImage& o)
    {
        const auto& image = plan.steps[o.step].image;
        return std::int64_t{image.width} * (nextBand - image.top);
    };

    for (int bandTop = 0; bandTop < screenHeight; bandTop += bandRows)
    {
        const int bandEnd = std::min (screenHeight, bandTop + bandRows);
        nextBand = bandEnd;
        const auto line = [&] (int y)
        {
            return inPlace ? rows.line (y)
                           : band.data() + static_cast<std::size_t> (y - bandTop) * rowBytes;
        };
        std::fill (band.begin(), band.end(), juce::uint8{0}); // transparent, or opaque's start

        for (std::size_t s = 0; s < plan.steps.size(); ++s)
        {
            const auto& image = plan.steps[s].image;
            const int top = std::max (image.top, bandTop);
            const int end = std::min (image.top + image.height, bandEnd);
            if (top >= end)
                continue;
            const int firstColumn = image.left;
            const int count = std::min (image.left + image.width, screenWidth) - firstColumn;
            const auto columnOffset = static_cast<std::size_t> (firstColumn) * pixelBytes;

            if (plan.steps[s].clears)
            {
                // Restored to the background, which is transparent: the standard leaves
                // the background colour to the viewer, and viewers show what lies behind.
                for (int y = top; y < end; ++y)
                    std::fill_n (line (y) + columnOffset,
                                 static_cast<std::size_t> (count) * pixelBytes, juce::uint8{0});
                continue;
            }

            auto at = std::find_if (open.begin(), open.end(),
                                    [s] (const OpenImage& o) { return o.step == s; });
            if (at == open.end())
            {
                auto why = PictureFailure::none;
                auto pixels = reader.openRows (image, why);
                if (pixels == nullptr)
                    return why;
                Palette palette (pixels->colours(), image.transparentIndex, alpha);
                open.push_back ({s, std::move (pixels), palette});
                at = open.end() - 1;
            }

            auto failure = PictureFailure::none;
            const auto& palette = at->palette;
            const auto why = at->rows->readRows (
                top - image.top, end - image.top,
                [&] (int row, const std::uint8_t* indexes)
                {
                    auto* out = line (image.top + row) + columnOffset;
                    if (pixelBytes == 4 ? drawRow<4> (palette, indexes, count, out)
                                        : drawRow<3> (palette, indexes, count, out))
                        return true;
                    failure = PictureFailure::indexOutOfRange;
                    return false;
                });
            if (failure != PictureFailure::none)
                return failure;
            if (why != PictureFailure::none)
                return why;

            // Of the images that go on below the band, those whose rows above the next band
            // are the most pixels stay open, the earlier ones on a tie, so that the same ones
            // stay from band to band: the others are read again from their top.
            const bool goesOn = image.top + image.height > bandEnd && bandEnd < screenHeight;
            if (!goesOn)
            {
                open.erase (at);
            }
            else if (open.size() > maxOpenImages)
            {
                const auto least = std::min_element (open.begin(), open.end() - 1,
                                                     [&] (const OpenImage& a, const OpenImage& b)
                                                     { return pixelsAbove (a) < pixelsAbove (b); });
                open.erase (pixelsAbove (open.back()) <= pixelsAbove (*least) ? open.end() - 1
                                                                              : least);
            }
        }

        for (int y = bandTop; y < bandEnd; ++y)
        {
            if (!inPlace)
                std::memcpy (rows.line (y), line (y), rowBytes);
            rows.finish (y);
        }
    }

    result = rows.result();
    return PictureFailure::none;
}

PictureFailure decode (juce::InputStream& stream, juce::Point<int> reducedSize,
                       std::int64_t maxPixels, juce::Image& result)
{
    // Composing decodes every image of the frame, and some of them again for each band of rows
    // that they reach when the rest cannot be read on: at most twice the largest picture.
    auto why = PictureFailure::none;
    const auto reader = openGifImageReader (stream, 2 * maxPixels, why);
    if (reader == nullptr)
        return why;

    const int screenWidth = reader->screenWidth();
    const int screenHeight = reader->screenHeight();
    if (screenWidth <= 0 || screenHeight <= 0)
        return PictureFailure::noSize;
    // The header check refuses these before any decoder runs; the decoder holds on its own.
    if (std::int64_t{screenWidth} * screenHeight > maxPixels)
        return PictureFailure::tooManyPixels;

    Composition plan;
    if (const auto failure = planComposition (*reader, maxPixels, plan);
        failure != PictureFailure::none)
        return failure;
    if (plan.count <= 1)
        return decodeFirstImage (*reader, plan.first, reducedSize, result);

    // A band of the largest screen holds 2^22 pixels, 16 MiB: a 64th of the picture.
    const auto bandPixels =
        static_cast<int> (std::clamp<std::int64_t> (maxPixels / 64, 1, 1 << 22));
    return compose (*reader, plan, reducedSize, bandPixels, result);
}
} // namespace

juce::Image decodeGif (juce::InputStream& stream, juce::Point<int> reducedSize,
                       PictureFailure* failure, std::int64_t maxPixels)
{
    juce::Image picture;
    PictureFailure why = PictureFailure::noMemory;
    try
    {
        why = decode (stream, reducedSize, maxPixels, picture);
    }
    catch (const std::bad_alloc&)
    {
    }
    if (why == PictureFailure::none)
        return picture;
    if (failure != nullptr)
        *failure = why;
    return {};
}

juce::Image decodeGif (const std::uint8_t* data, std::size_t size, juce::Point<int> reducedSize,
                       PictureFailure* failure, std::int64_t maxPixels)
{
    juce::MemoryInputStream stream (data, size, false);
    return decodeGif (stream, reducedSize, failure, maxPixels);
}

} // namespace brevane

#include "image/GifDecoder.h"

#include "image/MemorySource.h"
#include "image/PictureHeader.h"
#include "image/Resampler.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include <gif_lib.h>

namespace brevane
{
namespace
{
// The library treats fewer bytes than asked for as the end of the stream.
int readFromMemory (GifFileType* gif, GifByteType* out, int length)
{
    if (length <= 0)
        return 0;
    return static_cast<int> (
        static_cast<MemorySource*> (gif->UserData)->read (out, static_cast<std::size_t> (length)));
}

/** Why the library gave up. Its error codes do not tell a stream that ends too soon from one
    that holds a wrong byte (an LZW minimum code size above 8 is a failed read to it), so a read
    past the end decides first. */
PictureFailure failureOf (const GifFileType* gif)
{
    if (static_cast<const MemorySource*> (gif->UserData)->cutShort)
        return PictureFailure::truncated;
    switch (gif->Error)
    {
        case D_GIF_ERR_WRONG_RECORD:
            return PictureFailure::badBlock;
        case D_GIF_ERR_NOT_ENOUGH_MEM:
            return PictureFailure::noMemory;
        default:
            return PictureFailure::corruptData;
    }
}

struct CloseGif
{
    void operator() (GifFileType* gif) const { DGifCloseFile (gif, nullptr); }
};
using GifHandle = std::unique_ptr<GifFileType, CloseGif>;

/** What the stream says before its first image's pixels. */
struct FirstImage
{
    bool present = false;
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    bool interlaced = false;
    int transparentIndex = -1;
    const ColorMapObject* colours = nullptr;
};

/** Reads the blocks up to the first image's descriptor, or to the trailer when there is none.
    Of the extensions only the graphic control extension counts: the last one before the image
    gives its transparent index, and one of a wrong length is passed over. */
PictureFailure readUpToFirstImage (GifFileType* gif, FirstImage& image)
{
    for (;;)
    {
        GifRecordType type = UNDEFINED_RECORD_TYPE;
        if (DGifGetRecordType (gif, &type) == GIF_ERROR)
            return failureOf (gif);

        if (type == TERMINATE_RECORD_TYPE)
            return PictureFailure::none;

        if (type == EXTENSION_RECORD_TYPE)
        {
            int code = 0;
            GifByteType* block = nullptr;
            if (DGifGetExtension (gif, &code, &block) == GIF_ERROR)
                return failureOf (gif);
            GraphicsControlBlock control;
            if (code == GRAPHICS_EXT_FUNC_CODE && block != nullptr &&
                DGifExtensionToGCB (block[0], block + 1, &control) == GIF_OK)
                image.transparentIndex = control.TransparentColor;
            while (block != nullptr)
                if (DGifGetExtensionNext (gif, &block) == GIF_ERROR)
                    return failureOf (gif);
            continue;
        }

        // An image descriptor; the library refuses any other byte. An image without pixels has
        // nothing to decode, and writers leave its image data out (the library would read the
        // next block's first byte as the LZW code size and fail): it is the last block read.
        const auto& source = *static_cast<const MemorySource*> (gif->UserData);
        if (source.size - source.position >= 8)
        {
            const auto* at = source.data + source.position;
            const bool noPixels = (at[4] == 0 && at[5] == 0) || (at[6] == 0 && at[7] == 0);
            if (noPixels)
            {
                image.present = true;
                return PictureFailure::none;
            }
        }
        if (DGifGetImageDesc (gif) == GIF_ERROR)
            return failureOf (gif);
        const auto& descriptor = gif->Image;
        image.present = true;
        image.left = descriptor.Left;
        image.top = descriptor.Top;
        image.width = descriptor.Width;
        image.height = descriptor.Height;
        image.interlaced = descriptor.Interlace;
        image.colours = descriptor.ColorMap != nullptr ? descriptor.ColorMap : gif->SColorMap;
        return PictureFailure::none;
    }
}

/** The colour of every index in the picture's own pixel layout, and which indexes have one. */
struct Palette
{
    Palette (const FirstImage& image, bool alpha)
        : pixelBytes (alpha ? 4 : 3)
    {
        const int count = image.colours != nullptr ? std::min (image.colours->ColorCount, 256) : 0;
        for (int i = 0; i < count; ++i)
        {
            const auto& colour = image.colours->Colors[i];
            set (i, 0xff, colour.Red, colour.Green, colour.Blue);
        }
        // The transparent index needs no colour, even one past the end of the table.
        if (image.transparentIndex >= 0 && image.transparentIndex < 256)
            set (image.transparentIndex, 0, 0, 0, 0);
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
    std::array<std::array<juce::uint8, 4>, 256> entries{};
    std::array<bool, 256> usable{};
};

/** Writes the colours of @p count indexes to @p out; false at an index without a colour. The
    pixel size is a constant so that each copy is a plain move. */
template <std::size_t pixelBytes>
bool colourRow (const Palette& palette, const GifPixelType* indexes, int count, juce::uint8* out)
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

/** Decodes the first image's rows, in the order the stream holds them, onto the screen. */
PictureFailure decodeRows (GifFileType* gif, const FirstImage& image, const Palette& palette,
                           int screenWidth, int screenHeight, DecodedRows& rows)
{
    const int firstColumn = std::min (image.left, screenWidth);
    const int endColumn = std::min (image.left + image.width, screenWidth);
    const auto pixelBytes = static_cast<std::size_t> (palette.pixelBytes);
    std::vector<GifPixelType> indexes (static_cast<std::size_t> (image.width));

    // Interlaced: every eighth row from row 0, every eighth from row 4, every fourth from row 2,
    // every second from row 1.
    static constexpr int interlacedStart[] = {0, 4, 2, 1};
    static constexpr int interlacedStep[] = {8, 8, 4, 2};
    const int passes = image.interlaced ? 4 : 1;

    for (int pass = 0; pass < passes; ++pass)
    {
        const int start = image.interlaced ? interlacedStart[pass] : 0;
        const int step = image.interlaced ? interlacedStep[pass] : 1;
        for (int row = start; row < image.height; row += step)
        {
            if (DGifGetLine (gif, indexes.data(), image.width) == GIF_ERROR)
                return failureOf (gif);

            const int y = image.top + row;
            if (y >= screenHeight)
                continue; // decoded all the same: a corrupt stream below the screen still fails

            // Visible columns begin at the image's left edge; those past the screen are cut.
            auto* out = rows.line (y) + static_cast<std::size_t> (firstColumn) * pixelBytes;
            const int count = endColumn - firstColumn;
            if (count > 0 &&
                !(pixelBytes == 4 ? colourRow<4> (palette, indexes.data(), count, out)
                                  : colourRow<3> (palette, indexes.data(), count, out)))
                return PictureFailure::indexOutOfRange;
            rows.finish (y);
        }
    }
    return PictureFailure::none;
}

PictureFailure decode (const std::uint8_t* data, std::size_t size, juce::Point<int> reducedSize,
                       juce::Image& result)
{
    MemorySource source{data, size};
    int openError = 0;
    const GifHandle gif (DGifOpen (&source, readFromMemory, &openError));
    if (gif == nullptr)
    {
        if (openError == D_GIF_ERR_NOT_ENOUGH_MEM)
            return PictureFailure::noMemory;
        return openError == D_GIF_ERR_NOT_GIF_FILE && !source.cutShort
                   ? PictureFailure::unknownKind
                   : PictureFailure::headerTooShort;
    }

    const int screenWidth = gif->SWidth;
    const int screenHeight = gif->SHeight;
    if (screenWidth <= 0 || screenHeight <= 0)
        return PictureFailure::noSize;
    // The header check refuses these before any decoder runs; the decoder holds on its own.
    if (std::int64_t{screenWidth} * screenHeight > maxPicturePixels)
        return PictureFailure::tooManyPixels;

    FirstImage image;
    if (const auto failure = readUpToFirstImage (gif.get(), image); failure != PictureFailure::none)
        return failure;
    if (std::int64_t{image.width} * image.height > maxPicturePixels)
        return PictureFailure::tooManyPixels; // decoded even where the screen cuts it: time
    const bool hasPixels = image.present && image.width > 0 && image.height > 0;
    if (hasPixels && image.colours == nullptr)
        return PictureFailure::noColourTable;

    const bool coversScreen = hasPixels && image.left == 0 && image.top == 0 &&
                              image.width >= screenWidth && image.height >= screenHeight;
    const bool alpha = !coversScreen || image.transparentIndex >= 0;
    const Palette palette (image, alpha);
    // With alpha the picture starts cleared: transparent wherever the image leaves the screen.
    DecodedRows rows (alpha ? juce::Image::ARGB : juce::Image::RGB, screenWidth, screenHeight,
                      reducedSize, alpha);
    if (!rows.isReady())
        return PictureFailure::noMemory;

    if (hasPixels)
        if (const auto failure =
                decodeRows (gif.get(), image, palette, screenWidth, screenHeight, rows);
            failure != PictureFailure::none)
            return failure;

    // The screen's rows above and below the image, and those of an image without pixels.
    const int coveredTop = hasPixels ? std::min (image.top, screenHeight) : screenHeight;
    const int coveredEnd = hasPixels ? std::min (image.top + image.height, screenHeight) : 0;
    for (int y = 0; y < screenHeight; ++y)
        if (y < coveredTop || y >= coveredEnd)
            rows.finishZeros (y);

    result = rows.result();
    return PictureFailure::none;
}
} // namespace

juce::Image decodeGif (const std::uint8_t* data, std::size_t size, juce::Point<int> reducedSize,
                       PictureFailure* failure)
{
    juce::Image picture;
    PictureFailure why = PictureFailure::noMemory;
    try
    {
        why = decode (data, size, reducedSize, picture);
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

} // namespace brevane

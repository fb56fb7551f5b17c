#pragma once

#include "image/acceptance/PictureFailure.h"

#include <juce_core/juce_core.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

namespace brevane
{

/** A colour table: red, green and blue of each entry. */
struct GifColourTable
{
    int count = 0; // 0: none
    std::array<std::uint8_t, 3 * 256> rgb{};
};

/** One image of a GIF stream, with what its graphic control extension says about it. */
struct GifImage
{
    // Where it lies on the logical screen; an image without pixels has a width or height of 0.
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    bool interlaced = false;
    bool hasColours = false;   // a colour table of its own or the stream's
    int transparentIndex = -1; // -1: none
    int disposal = 0;          // what becomes of its area afterwards: 2 background, 3 previous
    int delay = 0;             // hundredths of a second to wait after it
    std::int64_t place = 0;    // where the reader finds it again
};

/** The rows of one image's pixels as palette indexes, interlacing resolved. */
class GifImageRows
{
public:
    virtual ~GifImageRows() = default;

    /** The image's colour table: its own, else the stream's. */
    virtual const GifColourTable& colours() const = 0;

    /** Receives one row: its number within the image and its width palette indexes. Returns
        false to stop the reading. */
    using RowSink = std::function<bool (int row, const std::uint8_t* indexes)>;

    /** Hands @p sink every row of the image numbered from @p firstRow up to (not including)
        @p endRow, each once, in any order. A later call asks only for rows below those of the
        calls before. Returns why the rows could not all be read, or none (also when @p sink
        stopped the reading). */
    virtual PictureFailure readRows (int firstRow, int endRow, const RowSink& sink) = 0;
};

/** The images of a GIF stream held in memory, in their order: the picture codec behind the
    composition of the first frame (GifDecoder). */
class GifImageReader
{
public:
    virtual ~GifImageReader() = default;

    virtual int screenWidth() const = 0;
    virtual int screenHeight() const = 0;

    /** Describes the next image in @p image and steps over its pixel data; @p found is false
        when the stream has no more images (its trailer, or an image without pixels that ends
        what can be read). Returns why the stream cannot be read on, or none. */
    virtual PictureFailure nextImage (GifImage& image, bool& found) = 0;

    /** The rows of @p image, described before by nextImage(). Several may be open at once.
        Returns nothing, and why in @p failure, when they cannot be had. */
    virtual std::unique_ptr<GifImageRows> openRows (const GifImage& image,
                                                    PictureFailure& failure) = 0;
};

/** Opens the GIF stream read from @p stream, from its position on, at its header and logical
    screen. The stream must outlive the reader and may be read from any place: the reader holds
    a little of it at a time. All the rows read through it together decode at most
    @p maxDecodedPixels pixels; a read beyond that fails with PictureFailure::tooMuchToCompose.
    Returns nothing, and why in @p failure, when the stream has no readable header. */
std::unique_ptr<GifImageReader> openGifImageReader (juce::InputStream& stream,
                                                    std::int64_t maxDecodedPixels,
                                                    PictureFailure& failure);

} // namespace brevane

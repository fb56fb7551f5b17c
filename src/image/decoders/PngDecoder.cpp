#include "image/decoders/PngDecoder.h"

#include "image/geometry/PictureSize.h"
#include "image/geometry/Resampler.h"

#include <csetjmp>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <vector>

#include <png.h>

namespace brevane
{
namespace
{
void ignoreWarning (png_structp, png_const_charp) {}

// A corrupt stream is an ordinary failed load: no message on the console.
[[noreturn]] void leaveOnError (png_structp png, png_const_charp)
{
    png_longjmp (png, 1);
}

/** One decode, as the library's callbacks see it. */
struct Decode
{
    juce::Point<int> reducedSize;
    png_uint_32 width = 0;
    png_uint_32 height = 0;
    bool alpha = false;
    bool interlaced = false;
    std::optional<DecodedRows> rows;
    std::vector<juce::uint8> passPixels;           // one row of an interlacing pass, converted
    PictureFailure failure = PictureFailure::none; // found by the callbacks
    bool ended = false;
};

Decode& decodeOf (png_structp png)
{
    return *static_cast<Decode*> (png_get_progressive_ptr (png));
}

/** Turns one decoded RGBA row into the framework's pixel layout: blue, green, red (and
    premultiplied alpha) in memory. */
void toPixels (const png_byte* rgba, juce::uint8* out, png_uint_32 width, bool alpha)
{
    for (png_uint_32 x = 0; x < width; ++x, rgba += 4)
    {
        if (alpha)
        {
            juce::PixelARGB pixel; // premultiplied exactly as the framework's decoder does
            pixel.setARGB (rgba[3], rgba[0], rgba[1], rgba[2]);
            pixel.premultiply();
            std::memcpy (out, &pixel, 4);
            out += 4;
        }
        else
        {
            out[0] = rgba[2];
            out[1] = rgba[1];
            out[2] = rgba[0];
            out += 3;
        }
    }
}

/** Sets up the picture once the header has been read. */
PictureFailure prepare (png_structp png, png_infop info, Decode& decode)
{
    int bitDepth = 0;
    int colourType = 0;
    int interlace = 0;
    png_get_IHDR (png, info, &decode.width, &decode.height, &bitDepth, &colourType, &interlace,
                  nullptr, nullptr);

    // The framework decoder's transforms, so the pixels come out the same.
    if (bitDepth == 16)
        png_set_strip_16 (png);
    if (colourType == PNG_COLOR_TYPE_PALETTE || bitDepth < 8)
        png_set_expand (png);
    if (colourType == PNG_COLOR_TYPE_GRAY || colourType == PNG_COLOR_TYPE_GRAY_ALPHA)
        png_set_gray_to_rgb (png);

    png_bytep transAlpha = nullptr;
    png_color_16p transColour = nullptr;
    int numTrans = 0;
    png_get_tRNS (png, info, &transAlpha, &numTrans, &transColour);
    if (png_get_valid (png, info, PNG_INFO_tRNS) != 0)
        png_set_expand (png);
    png_set_add_alpha (png, 0xff, PNG_FILLER_AFTER);

    decode.alpha = (colourType & PNG_COLOR_MASK_ALPHA) != 0 || numTrans != 0;
    // No interlace handling: each pass row comes as it is stored, and its pixels go straight
    // to their places, so that a reduced picture needs no whole one.
    decode.interlaced = interlace != PNG_INTERLACE_NONE;
    png_read_update_info (png, info);
    if (png_get_rowbytes (png, info) != static_cast<png_size_t> (decode.width) * 4)
        return PictureFailure::corruptData;

    if (decode.width == 0 || decode.height == 0)
        return PictureFailure::noSize;
    if (decode.width > 0x7fffffff || decode.height > 0x7fffffff)
        return PictureFailure::tooManyPixels;

    const int width = static_cast<int> (decode.width);
    const int height = static_cast<int> (decode.height);
    const int channels = decode.alpha ? 4 : 3;
    try
    {
        decode.rows.emplace (
            decode.alpha ? juce::Image::ARGB : juce::Image::RGB, width, height, decode.reducedSize,
            false, decode.interlaced ? DecodedRows::Order::any : DecodedRows::Order::topDown);
        if (decode.interlaced)
            decode.passPixels.resize (static_cast<std::size_t> (width) *
                                      static_cast<std::size_t> (channels));
    }
    catch (const std::bad_alloc&)
    {
        return PictureFailure::noMemory;
    }
    return decode.rows->isReady() ? PictureFailure::none : PictureFailure::noMemory;
}

// The callbacks run inside png_process_data; a failure leaves through the library's error
// jump once nothing with a destructor is alive in them.
void headerRead (png_structp png, png_infop info)
{
    auto& decode = decodeOf (png);
    decode.failure = prepare (png, info, decode);
    if (decode.failure != PictureFailure::none)
        png_error (png, "refused");
}

void rowRead (png_structp png, png_bytep row, png_uint_32 rowInPass, int pass)
{
    auto& decode = decodeOf (png);
    if (row == nullptr || !decode.rows)
        return;
    if (!decode.interlaced)
    {
        const auto y = static_cast<int> (rowInPass);
        toPixels (row, decode.rows->line (y), decode.width, decode.alpha);
        decode.rows->finish (y);
        return;
    }

    // The row's place in the picture, and the columns its pixels stand for.
    const auto y = static_cast<int> (PNG_ROW_FROM_PASS_ROW (rowInPass, pass));
    const auto count = PNG_PASS_COLS (decode.width, pass);
    if (y >= static_cast<int> (decode.height) || count == 0)
        return;
    toPixels (row, decode.passPixels.data(), count, decode.alpha);
    decode.rows->addPixels (y, static_cast<int> (PNG_PASS_START_COL (pass)),
                            1 << PNG_PASS_COL_SHIFT (pass), static_cast<int> (count),
                            decode.passPixels.data());
}

void streamEnded (png_structp png, png_infop)
{
    decodeOf (png).ended = true;
}

// Holds nothing with a destructor, so the library's jump out of an error skips no clean-up.
bool process (png_structp png, png_infop info, png_bytep data, std::size_t size)
{
    if (setjmp (png_jmpbuf (png)) != 0)
        return false;
    png_process_data (png, info, data, size);
    return true;
}

struct ReadStruct
{
    ReadStruct()
    {
        png = png_create_read_struct (PNG_LIBPNG_VER_STRING, nullptr, leaveOnError, ignoreWarning);
        if (png != nullptr)
            info = png_create_info_struct (png);
    }

    ~ReadStruct() { png_destroy_read_struct (&png, info != nullptr ? &info : nullptr, nullptr); }

    png_structp png = nullptr;
    png_infop info = nullptr;

    JUCE_DECLARE_NON_COPYABLE (ReadStruct)
};
} // namespace

juce::Image decodePng (juce::InputStream& stream, juce::Point<int> reducedSize,
                       PictureFailure* failure)
{
    const auto refuse = [failure] (PictureFailure why)
    {
        if (failure != nullptr)
            *failure = why;
        return juce::Image();
    };

    ReadStruct read;
    if (read.info == nullptr)
        return refuse (PictureFailure::noMemory);

    Decode decode;
    decode.reducedSize = reducedSize;
    png_set_progressive_read_fn (read.png, &decode, headerRead, rowRead, streamEnded);

    // The stream goes to the library a part at a time: a file of 64 MiB is never held whole.
    constexpr int partSize = 1 << 16;
    const std::unique_ptr<png_byte[]> part (new png_byte[partSize]); // filled before it is read
    while (!decode.ended)
    {
        const auto got = stream.read (part.get(), partSize);
        if (got <= 0)
            break;
        if (!process (read.png, read.info, part.get(), static_cast<std::size_t> (got)))
            // A refusal of the callbacks, or the library's own: the stream is not what the
            // format allows.
            return refuse (decode.failure != PictureFailure::none ? decode.failure
                                                                  : PictureFailure::corruptData);
    }
    // The library waits for more data where the stream ends too soon.
    if (!decode.ended || !decode.rows)
        return refuse (PictureFailure::truncated);
    return decode.rows->result();
}

juce::Image decodePng (const std::uint8_t* data, std::size_t size, juce::Point<int> reducedSize,
                       PictureFailure* failure)
{
    juce::MemoryInputStream stream (data, size, false);
    return decodePng (stream, reducedSize, failure);
}

} // namespace brevane

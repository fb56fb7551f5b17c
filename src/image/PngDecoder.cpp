/*
 * Decodes a PNG held in memory with libpng, either whole or averaged down while its rows arrive.
 * Whatever the file stores, readHeader sets up transforms so that rows come out as four-byte RGBA,
 * which toPixels then converts. decodePng takes one of three paths: interlaced pictures are
 * buffered whole, reduced ones feed an AreaAverager row by row, and the rest are written straight
 * into the picture. A libpng error jumps to the latest setjmp, so each reading function sets its
 * own and reports false. The header must be read before any rows.
 */
#include "image/PngDecoder.h"

#include "image/MemorySource.h"
#include "image/PictureSize.h"
#include "image/Resampler.h"

#include <csetjmp>
#include <cstring>
#include <memory>
#include <vector>

#include <png.h>

namespace brevane
{
namespace
{
void readFromMemory (png_structp png, png_bytep out, png_size_t length)
{
    // The short read has already set cutShort in the source, which is how decodePng later tells
    // truncation from corruption. png_error does not return.
    if (static_cast<MemorySource*> (png_get_io_ptr (png))->read (out, length) < length)
        png_error (png, "truncated");
}

void ignoreWarning (png_structp, png_const_charp) {}

// A corrupt stream is an ordinary failed load: no message on the console.
[[noreturn]] void leaveOnError (png_structp png, png_const_charp)
{
    // libpng requires that its error handler never returns, so control goes back to the setjmp of
    // the reading function in progress.
    png_longjmp (png, 1);
}

struct Header
{
    png_uint_32 width = 0;
    png_uint_32 height = 0;
    // Decides between ARGB and RGB for the picture; the decoded rows have four bytes per pixel
    // either way.
    bool alpha = false;
    bool interlaced = false;
};

// The functions that call setjmp hold nothing with a destructor, so the library's jump out of
// an error skips no clean-up.
bool readHeader (png_structp png, png_infop info, Header& header)
{
    if (setjmp (png_jmpbuf (png)) != 0)
        return false;

    png_read_info (png, info);
    int bitDepth = 0;
    int colourType = 0;
    int interlace = 0;
    png_get_IHDR (png, info, &header.width, &header.height, &bitDepth, &colourType, &interlace,
                  nullptr, nullptr);

    // The framework decoder's transforms, so the pixels come out the same.
    if (bitDepth == 16)
        png_set_strip_16 (png);
    // Palette entries become RGB and grey samples below 8 bits are widened to 8.
    if (colourType == PNG_COLOR_TYPE_PALETTE || bitDepth < 8)
        png_set_expand (png);
    if (colourType == PNG_COLOR_TYPE_GRAY || colourType == PNG_COLOR_TYPE_GRAY_ALPHA)
        png_set_gray_to_rgb (png);

    // numTrans stays 0 unless the file has a transparency chunk, and so doubles as the flag for it
    // below.
    png_bytep transAlpha = nullptr;
    png_color_16p transColour = nullptr;
    int numTrans = 0;
    png_get_tRNS (png, info, &transAlpha, &numTrans, &transColour);
    if (png_get_valid (png, info, PNG_INFO_tRNS) != 0)
        png_set_expand (png);
    // Rows without alpha get an opaque fourth byte; rows that have alpha are left as they are.
    png_set_add_alpha (png, 0xff, PNG_FILLER_AFTER);

    // Taken from the file's own colour type, because after the filler every row would seem to have
    // alpha.
    header.alpha = (colourType & PNG_COLOR_MASK_ALPHA) != 0 || numTrans != 0;
    header.interlaced = interlace != PNG_INTERLACE_NONE;
    if (header.interlaced)
        png_set_interlace_handling (png);
    // Must follow all the transforms: only then does the row size below describe the converted
    // rows. A width of 10 has to give 40 bytes, or the row buffers would not fit.
    png_read_update_info (png, info);
    return png_get_rowbytes (png, info) == static_cast<png_size_t> (header.width) * 4;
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

// Reads a non-interlaced picture from top to bottom. With whole set, rows go directly into it;
// when it is null, pixelRow and averager must both be given, and pixelRow must hold one converted
// row.
bool readRows (png_structp png, png_infop info, const Header& header, png_byte* rowBuffer,
               juce::uint8* pixelRow, const juce::Image::BitmapData* whole, AreaAverager* averager)
{
    if (setjmp (png_jmpbuf (png)) != 0)
        return false;

    for (png_uint_32 y = 0; y < header.height; ++y)
    {
        png_read_row (png, rowBuffer, nullptr);
        if (whole != nullptr)
        {
            toPixels (rowBuffer, whole->getLinePointer (static_cast<int> (y)), header.width,
                      header.alpha);
        }
        else
        {
            toPixels (rowBuffer, pixelRow, header.width, header.alpha);
            averager->addRow (pixelRow);
        }
    }
    // Reads on to the end chunk, so a file cut off after its last row still fails.
    png_read_end (png, info);
    return true;
}

// Needs one pointer per row, each to width * 4 bytes that persist through the call, since later
// passes add to rows begun by earlier ones.
bool readInterlaced (png_structp png, png_infop info, std::vector<png_bytep>& rowPointers)
{
    if (setjmp (png_jmpbuf (png)) != 0)
        return false;

    png_read_image (png, rowPointers.data());
    png_read_end (png, info);
    return true;
}

// Owns the libpng structures, so that every return from decodePng frees them.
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

// On failure returns an empty picture and, if failure is not null, stores the reason there; on
// success failure is left untouched. An interlaced picture comes back at full size whatever
// reducedSize says.
juce::Image decodePng (const std::uint8_t* data, std::size_t size, juce::Point<int> reducedSize,
                       PictureFailure* failure)
{
    MemorySource source{data, size};
    const auto refuse = [failure] (PictureFailure why)
    {
        if (failure != nullptr)
            *failure = why;
        return juce::Image();
    };
    // The library's own errors: the data ran out, or it is not what the format allows.
    const auto failed = [&source, &refuse]
    { return refuse (source.cutShort ? PictureFailure::truncated : PictureFailure::corruptData); };

    ReadStruct read;
    // info is created only after png, so this one test covers both allocations.
    if (read.info == nullptr)
        return refuse (PictureFailure::noMemory);
    png_set_read_fn (read.png, &source, readFromMemory);

    Header header;
    if (!readHeader (read.png, read.info, header))
        return failed();
    if (header.width == 0 || header.height == 0)
        return refuse (PictureFailure::noSize);
    // Larger values would not fit the int sizes used from here on.
    if (header.width > 0x7fffffff || header.height > 0x7fffffff)
        return refuse (PictureFailure::tooManyPixels);

    const int width = static_cast<int> (header.width);
    const int height = static_cast<int> (header.height);
    const auto format = header.alpha ? juce::Image::ARGB : juce::Image::RGB;
    const int channels = header.alpha ? 4 : 3;
    // For a 4000 x 3000 file, 1000 x 750 reduces, while 4000 x 3000, 5000 x 750 and 0 x 0 decode
    // whole.
    const bool reduce = !header.interlaced && reducedSize.x > 0 && reducedSize.y > 0 &&
                        reducedSize.x <= width && reducedSize.y <= height &&
                        (reducedSize.x < width || reducedSize.y < height);

    std::vector<png_byte> rowBuffer (static_cast<std::size_t> (width) * 4);

    if (header.interlaced)
    {
        // Every pass touches every row: the whole RGBA picture is needed, as the framework does.
        std::vector<png_byte> all (static_cast<std::size_t> (width) * 4 *
                                   static_cast<std::size_t> (height));
        std::vector<png_bytep> rowPointers (static_cast<std::size_t> (height));
        for (int y = 0; y < height; ++y)
            rowPointers[static_cast<std::size_t> (y)] =
                all.data() + static_cast<std::size_t> (y) * static_cast<std::size_t> (width) * 4;
        if (!readInterlaced (read.png, read.info, rowPointers))
            return failed();

        juce::Image picture (format, width, height, false);
        const juce::Image::BitmapData out (picture, juce::Image::BitmapData::writeOnly);
        // toPixels advances by exactly this many bytes per pixel, so another stride would misplace
        // the pixels.
        if (out.pixelStride != channels)
            return refuse (PictureFailure::noMemory);
        for (int y = 0; y < height; ++y)
            toPixels (rowPointers[static_cast<std::size_t> (y)], out.getLinePointer (y),
                      header.width, header.alpha);
        return picture;
    }

    if (reduce)
    {
        juce::Image picture (format, reducedSize.x, reducedSize.y, false);
        std::vector<juce::uint8> pixelRow (static_cast<std::size_t> (width) *
                                           static_cast<std::size_t> (channels));
        bool decoded = false;
        {
            // The averager keeps the picture's pixels open, so it lives in an inner scope that
            // ends before the picture is tagged and returned.
            AreaAverager averager (width, height, picture);
            if (juce::Image::BitmapData (picture, juce::Image::BitmapData::readOnly).pixelStride !=
                channels)
                return refuse (PictureFailure::noMemory);
            decoded = readRows (read.png, read.info, header, rowBuffer.data(), pixelRow.data(),
                                nullptr, &averager);
        }
        if (!decoded)
            return failed();
        setFullSize (picture, {width, height});
        return picture;
    }

    // Not cleared first, because a successful decode overwrites every row and a failed one
    // discards the picture.
    juce::Image picture (format, width, height, false);
    bool decoded = false;
    {
        const juce::Image::BitmapData out (picture, juce::Image::BitmapData::writeOnly);
        if (out.pixelStride != channels)
            return refuse (PictureFailure::noMemory);
        decoded = readRows (read.png, read.info, header, rowBuffer.data(), nullptr, &out, nullptr);
    }
    return decoded ? picture : failed();
}

} // namespace brevane

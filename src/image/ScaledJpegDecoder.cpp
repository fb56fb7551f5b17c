#include "image/ScaledJpegDecoder.h"

#include "image/FitGeometry.h"
#include "image/PictureSize.h"

#include <csetjmp>
#include <cstdio>
#include <vector>

#include <jpeglib.h>

namespace brevane
{
namespace
{
struct ErrorManager
{
    jpeg_error_mgr base;
    std::jmp_buf jump;
};

[[noreturn]] void leaveOnError (j_common_ptr info)
{
    std::longjmp (reinterpret_cast<ErrorManager*> (info->err)->jump, 1);
}

void ignoreMessage (j_common_ptr, int) {}
void ignoreOutput (j_common_ptr) {}

/** A decompressor whose errors jump back to the caller's setjmp and whose warnings are mute. */
void createQuietDecompressor (jpeg_decompress_struct& info, ErrorManager& errors)
{
    info.err = jpeg_std_error (&errors.base);
    errors.base.error_exit = leaveOnError;
    errors.base.emit_message = ignoreMessage;
    errors.base.output_message = ignoreOutput;
    jpeg_create_decompress (&info);
}

// The functions that call setjmp hold nothing with a destructor, so a jump out of the library
// skips no clean-up.
bool readScaledHeader (jpeg_decompress_struct& info, ErrorManager& errors, const std::uint8_t* data,
                       std::size_t size, int fitWidth, int fitHeight, float scaleStep)
{
    if (setjmp (errors.jump) != 0)
        return false;

    jpeg_mem_src (&info, data, static_cast<unsigned long> (size));
    if (jpeg_read_header (&info, TRUE) != JPEG_HEADER_OK)
        return false;

    const int eighths = fitWidth > 0 && fitHeight > 0
                            ? jpegScaleEighthsFor (static_cast<int> (info.image_width),
                                                   static_cast<int> (info.image_height), fitWidth,
                                                   fitHeight, scaleStep)
                            : 8;
    if (info.num_components == 4)
        return false; // a colour space left to the framework's decoder

    info.scale_num = static_cast<unsigned int> (eighths);
    info.scale_denom = 8;
    // The framework's picture stores RGB pixels blue first, so the decoder writes its rows
    // directly.
    info.out_color_space = JCS_EXT_BGR;
    jpeg_calc_output_dimensions (&info);
    return info.output_components == 3;
}

bool decodeRows (jpeg_decompress_struct& info, ErrorManager& errors,
                 const juce::Image::BitmapData& rows)
{
    if (setjmp (errors.jump) != 0)
        return false;

    jpeg_start_decompress (&info);
    while (info.output_scanline < info.output_height)
    {
        JSAMPROW row = rows.getLinePointer (static_cast<int> (info.output_scanline));
        jpeg_read_scanlines (&info, &row, 1);
    }
    jpeg_finish_decompress (&info);
    return true;
}

bool decodesWhole (jpeg_decompress_struct& info, ErrorManager& errors, const std::uint8_t* data,
                   std::size_t size, std::vector<JSAMPLE>& row)
{
    if (setjmp (errors.jump) != 0)
        return false;

    jpeg_mem_src (&info, data, static_cast<unsigned long> (size));
    if (jpeg_read_header (&info, TRUE) != JPEG_HEADER_OK)
        return false;
    jpeg_start_decompress (&info);
    row.resize (static_cast<std::size_t> (info.output_width) * info.output_components);
    while (info.output_scanline < info.output_height)
    {
        JSAMPROW rows[] = {row.data()};
        jpeg_read_scanlines (&info, rows, 1);
    }
    jpeg_finish_decompress (&info);
    return true;
}

/** Whether the whole JPEG stream in @p data decodes without an error. The framework's own JPEG
    reader goes on after the library reports a fatal error and then reads freed or missing
    tables, so no stream reaches it before this has passed. */
bool isDecodableJpeg (const std::uint8_t* data, std::size_t size)
{
    jpeg_decompress_struct info{};
    ErrorManager errors{};
    createQuietDecompressor (info, errors);
    std::vector<JSAMPLE> row;
    const bool whole = decodesWhole (info, errors, data, size, row);
    jpeg_destroy_decompress (&info);
    return whole;
}
} // namespace

juce::Image decodeJpeg (const std::uint8_t* data, std::size_t size, int fitWidth, int fitHeight,
                        float scaleStep)
{
    jpeg_decompress_struct info{};
    ErrorManager errors{};
    createQuietDecompressor (info, errors);

    juce::Image picture;
    if (readScaledHeader (info, errors, data, size, fitWidth, fitHeight, scaleStep))
    {
        picture = juce::Image (juce::Image::RGB, static_cast<int> (info.output_width),
                               static_cast<int> (info.output_height), false);
        bool decoded = false;
        {
            const juce::Image::BitmapData rows (picture, juce::Image::BitmapData::writeOnly);
            decoded = rows.pixelStride == 3 && decodeRows (info, errors, rows);
        }
        if (decoded)
            setFullSize (picture, {static_cast<int> (info.image_width),
                                   static_cast<int> (info.image_height)});
        else
            picture = {};
    }

    jpeg_destroy_decompress (&info);

    if (!picture.isValid() && isDecodableJpeg (data, size))
    {
        // A four-component (CMYK) picture, vouched for: the framework's reader takes it.
        juce::MemoryInputStream stream (data, size, false);
        picture = juce::JPEGImageFormat().decodeImage (stream);
    }
    return picture;
}

} // namespace brevane

#include "image/ScaledJpegDecoder.h"

#include "image/FitGeometry.h"
#include "image/PictureSize.h"

#include <array>
#include <csetjmp>
#include <cstdio>
#include <memory>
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

/** The library's source of compressed data, read from a framework stream a part at a time. A
    stream that ends early gets an end-of-image marker, as the library's own sources give it. */
struct StreamSource
{
    jpeg_source_mgr base; // first: the library sees only this
    juce::InputStream* stream;
    bool ended = false; // the buffer holds the made-up end marker
    std::array<JOCTET, 1 << 16> buffer;
};

void initSource (j_decompress_ptr) {}
void termSource (j_decompress_ptr) {}

boolean fillInputBuffer (j_decompress_ptr info)
{
    auto& source = *reinterpret_cast<StreamSource*> (info->src);
    auto got = source.stream->read (source.buffer.data(), static_cast<int> (source.buffer.size()));
    source.ended = got <= 0;
    if (source.ended)
    {
        source.buffer[0] = 0xff;
        source.buffer[1] = JPEG_EOI;
        got = 2;
    }
    source.base.next_input_byte = source.buffer.data();
    source.base.bytes_in_buffer = static_cast<std::size_t> (got);
    return TRUE;
}

void skipInputData (j_decompress_ptr info, long count)
{
    auto& source = *reinterpret_cast<StreamSource*> (info->src);
    if (count <= 0)
        return;
    while (static_cast<std::size_t> (count) > source.base.bytes_in_buffer)
    {
        count -= static_cast<long> (source.base.bytes_in_buffer);
        fillInputBuffer (info);
        // Past the end there is nothing to skip: the library reads the end marker next, where
        // skipping on would make it up again two bytes at a time, 32,000 times for one segment.
        if (source.ended)
            return;
    }
    source.base.next_input_byte += count;
    source.base.bytes_in_buffer -= static_cast<std::size_t> (count);
}

void useStream (jpeg_decompress_struct& info, StreamSource& source, juce::InputStream& stream)
{
    source.base = {};
    source.base.init_source = initSource;
    source.base.fill_input_buffer = fillInputBuffer;
    source.base.skip_input_data = skipInputData;
    source.base.resync_to_restart = jpeg_resync_to_restart;
    source.base.term_source = termSource;
    source.stream = &stream;
    info.src = &source.base;
}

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
bool readScaledHeader (jpeg_decompress_struct& info, ErrorManager& errors, int fitWidth,
                       int fitHeight, float scaleStep)
{
    if (setjmp (errors.jump) != 0)
        return false;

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

bool decodesWhole (jpeg_decompress_struct& info, ErrorManager& errors, std::vector<JSAMPLE>& row)
{
    if (setjmp (errors.jump) != 0)
        return false;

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

/** Whether the whole JPEG stream read from @p stream decodes without an error. The framework's
    own JPEG reader goes on after the library reports a fatal error and then reads freed or
    missing tables, so no stream reaches it before this has passed. */
bool isDecodableJpeg (juce::InputStream& stream)
{
    jpeg_decompress_struct info{};
    ErrorManager errors{};
    createQuietDecompressor (info, errors);
    const std::unique_ptr<StreamSource> source (new StreamSource); // its buffer filled as read
    useStream (info, *source, stream);
    std::vector<JSAMPLE> row;
    const bool whole = decodesWhole (info, errors, row);
    jpeg_destroy_decompress (&info);
    return whole;
}
} // namespace

juce::Image decodeJpeg (juce::InputStream& stream, int fitWidth, int fitHeight, float scaleStep)
{
    const auto start = stream.getPosition();
    jpeg_decompress_struct info{};
    ErrorManager errors{};
    createQuietDecompressor (info, errors);
    const std::unique_ptr<StreamSource> source (new StreamSource); // its buffer filled as read
    useStream (info, *source, stream);

    juce::Image picture;
    if (readScaledHeader (info, errors, fitWidth, fitHeight, scaleStep))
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

    if (!picture.isValid() && stream.setPosition (start) && isDecodableJpeg (stream))
    {
        // A four-component (CMYK) picture, vouched for: the framework's reader takes it.
        stream.setPosition (start);
        picture = juce::JPEGImageFormat().decodeImage (stream);
    }
    return picture;
}

} // namespace brevane

#include "image/decoders/ScaledJpegDecoder.h"

#include "image/geometry/FitGeometry.h"
#include "image/geometry/PictureSize.h"

#include <array>
#include <csetjmp>
#include <cstdio>
#include <memory>
#include <vector>

#include <jpeglib.h>
// After jpeglib.h, which it needs.
#include <jerror.h>

namespace brevane
{
namespace
{
struct ErrorManager
{
    jpeg_error_mgr base;
    std::jmp_buf jump;
    bool dataRanOut = false; // the entropy-coded data ended while pixels still needed it
};

[[noreturn]] void leaveOnError (j_common_ptr info)
{
    std::longjmp (reinterpret_cast<ErrorManager*> (info->err)->jump, 1);
}

void noteWarning (j_common_ptr info, int level)
{
    // The one warning kept: the decoder met a marker (the end of the file, which the source
    // makes up, or another) where the data for more pixels should have been.
    if (level < 0 && info->err->msg_code == JWRN_HIT_MARKER)
        reinterpret_cast<ErrorManager*> (info->err)->dataRanOut = true;
}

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
    errors.base.emit_message = noteWarning;
    errors.base.output_message = ignoreOutput;
    jpeg_create_decompress (&info);
}

bool usesInks (const jpeg_decompress_struct& info)
{
    return info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
}

/** Mixes @p width pixels of cyan, magenta, yellow and black ink into the framework's RGB
    pixels (blue first): each channel is what its ink and the black leave of white. */
void mixInks (const JSAMPLE* inks, int width, bool inverted, std::uint8_t* bgr)
{
    for (int x = 0; x < width; ++x, inks += 4, bgr += 3)
    {
        const auto left = [inverted] (JSAMPLE ink) { return inverted ? ink : 255 - ink; };
        const unsigned white = left (inks[3]);
        const auto mix = [white] (unsigned channel)
        { return static_cast<std::uint8_t> ((channel * white + 127) / 255); };
        bgr[0] = mix (left (inks[2]));
        bgr[1] = mix (left (inks[1]));
        bgr[2] = mix (left (inks[0]));
    }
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
    info.scale_num = static_cast<unsigned int> (eighths);
    info.scale_denom = 8;
    // The framework's picture stores RGB pixels blue first, so the decoder writes its rows
    // directly. Print's four inks (CMYK, or YCCK, which the library turns into CMYK) come out
    // as inks and are mixed into RGB here.
    const bool inks = usesInks (info);
    info.out_color_space = inks ? JCS_CMYK : JCS_EXT_BGR;
    jpeg_calc_output_dimensions (&info);
    return info.output_components == (inks ? 4 : 3);
}

bool decodeRows (jpeg_decompress_struct& info, ErrorManager& errors,
                 const juce::Image::BitmapData& rows, JSAMPLE* inkRow)
{
    if (setjmp (errors.jump) != 0)
        return false;

    jpeg_start_decompress (&info);
    // Adobe's programs, the usual source of such files, store each ink inverted (255: none) and
    // say so with their APP14 marker; without it, 255 is full ink.
    const bool inverted = info.saw_Adobe_marker != 0;
    while (info.output_scanline < info.output_height)
    {
        auto* line = rows.getLinePointer (static_cast<int> (info.output_scanline));
        JSAMPROW row = inkRow != nullptr ? inkRow : line;
        jpeg_read_scanlines (&info, &row, 1);
        if (inkRow != nullptr)
            mixInks (inkRow, static_cast<int> (info.output_width), inverted, line);
    }
    jpeg_finish_decompress (&info);
    return true;
}

} // namespace

juce::Image decodeJpeg (juce::InputStream& stream, int fitWidth, int fitHeight, float scaleStep)
{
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
        std::vector<JSAMPLE> inkRow (usesInks (info) ? std::size_t{info.output_width} * 4 : 0);
        bool decoded = false;
        {
            const juce::Image::BitmapData rows (picture, juce::Image::BitmapData::writeOnly);
            decoded = rows.pixelStride == 3 &&
                      decodeRows (info, errors, rows, inkRow.empty() ? nullptr : inkRow.data());
        }
        if (decoded)
        {
            setFullSize (picture, {static_cast<int> (info.image_width),
                                   static_cast<int> (info.image_height)});
            if (source->ended && errors.dataRanOut)
                markEndedEarly (picture);
        }
        else
        {
            picture = {};
        }
    }

    jpeg_destroy_decompress (&info);
    return picture;
}

} // namespace brevane

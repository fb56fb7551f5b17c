#include "JpegCheck.h"

#include <csetjmp>
#include <cstdio> // jpeglib.h needs FILE

#include <jpeglib.h>

namespace brevane::sim
{

namespace
{
struct ErrorManager
{
    jpeg_error_mgr base; // first, so that the decoder's pointer to it is one to this
    std::jmp_buf escape;
    char message[JMSG_LENGTH_MAX];
};

[[noreturn]] void onFatalError (j_common_ptr decoder)
{
    auto* errors = reinterpret_cast<ErrorManager*> (decoder->err);
    errors->base.format_message (decoder, errors->message);
    std::longjmp (errors->escape, 1);
}

void onMessage (j_common_ptr, int) {} // warnings: the decoder recovers from what they name

/** Only plain C objects live here: the error path leaves by longjmp. */
int decodeAll (const std::uint8_t* data, std::size_t size, ErrorManager& errors, bool& tooLarge)
{
    jpeg_decompress_struct decoder{};
    decoder.err = jpeg_std_error (&errors.base);
    errors.base.error_exit = onFatalError;
    errors.base.emit_message = onMessage;

    if (setjmp (errors.escape) != 0)
    {
        jpeg_destroy_decompress (&decoder);
        return 0;
    }

    jpeg_create_decompress (&decoder);
    jpeg_mem_src (&decoder, data, static_cast<unsigned long> (size));
    jpeg_read_header (&decoder, TRUE);
    if (decoder.image_width > maxJpegSide || decoder.image_height > maxJpegSide)
    {
        tooLarge = true;
        jpeg_destroy_decompress (&decoder);
        return 0;
    }

    decoder.out_color_space = JCS_RGB; // what the framework's reader asks for
    jpeg_start_decompress (&decoder);
    auto rows = decoder.mem->alloc_sarray (reinterpret_cast<j_common_ptr> (&decoder), JPOOL_IMAGE,
                                           decoder.output_width * decoder.output_components, 1);
    while (decoder.output_scanline < decoder.output_height)
        jpeg_read_scanlines (&decoder, rows, 1);
    jpeg_finish_decompress (&decoder);
    jpeg_destroy_decompress (&decoder);
    return 1;
}
} // namespace

std::string checkJpegDecodes (const std::uint8_t* data, std::size_t size)
{
    ErrorManager errors{};
    bool tooLarge = false;
    if (decodeAll (data, size, errors, tooLarge) != 0)
        return {};
    if (tooLarge)
        return "the JPEG is larger than " + std::to_string (maxJpegSide) + " x " +
               std::to_string (maxJpegSide);
    return std::string ("the JPEG does not decode (") + errors.message + ")";
}

} // namespace brevane::sim

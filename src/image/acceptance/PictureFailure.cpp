/*
 * Maps each failure value to a fixed English phrase. The phrases are literals except the one for
 * the pixel limit, which is built once from its constant. The returned pointers stay valid until
 * the program ends and are not the caller's to free.
 */
#include "image/acceptance/PictureFailure.h"

#include <array>
#include <cstdio>

namespace brevane
{

const char* reasonText (PictureFailure failure) noexcept
{
    // There is no default case, so a compiler that warns about unhandled enumerators can point out
    // a new value without a text.
    switch (failure)
    {
        case PictureFailure::none:
            return "";
        case PictureFailure::notAFile:
            return "not a regular file";
        case PictureFailure::unreadable:
            return "the file cannot be read";
        case PictureFailure::unknownKind:
            return "the content is not a BMP, GIF, JPEG or PNG picture";
        case PictureFailure::headerTooShort:
            return "the file ends before its header does";
        case PictureFailure::noSize:
            return "the header gives no size";
        case PictureFailure::emptyPicture:
            return "the picture has no width or no height";
        case PictureFailure::tooManyPixels:
        {
            // Formatted on first use and kept, so the returned pointer outlives the call; the
            // language makes this initialisation thread-safe. With a limit of 2^28 the text reads
            // "more than 268435456 pixels", 42 characters in all, which fits the 64.
            static const auto text = []
            {
                std::array<char, 64> t{};
                std::snprintf (t.data(), t.size(), "the picture has more than %lld pixels",
                               static_cast<long long> (maxPicturePixels));
                return t;
            }();
            return text.data();
        }
        // The 100 is part of the literal and follows no constant, unlike the pixel limit above.
        case PictureFailure::tooManyScans:
            return "the JPEG has more than 100 scans";
        case PictureFailure::unsupportedJpegProcess:
            return "a lossless or hierarchical JPEG, which the tool does not read (only "
                   "baseline, extended and progressive ones)";
        case PictureFailure::unsupportedJpegPrecision:
            return "a JPEG whose samples are not 8 bits (a 12-bit JPEG), which the tool does not "
                   "read";
        case PictureFailure::unsupportedHeader:
            return "an unsupported bitmap header";
        case PictureFailure::unsupportedCompression:
            return "a compressed bitmap";
        case PictureFailure::unsupportedDepth:
            return "an unsupported bitmap depth or palette";
        case PictureFailure::badBlock:
            return "a GIF block that is not one";
        case PictureFailure::truncated:
            return "the picture data is cut short";
        case PictureFailure::noColourTable:
            return "an image without a colour table";
        case PictureFailure::corruptData:
            return "corrupt picture data";
        case PictureFailure::indexOutOfRange:
            return "a palette index out of range";
        case PictureFailure::tooMuchToCompose:
            return "the GIF's images before its first pause are too many to compose";
        case PictureFailure::noMemory:
            return "not enough memory for the picture";
        case PictureFailure::timedOut:
            return "the decoding took too long";
    }
    // Reached only by a value outside the enumerators, so the result is never null.
    return "";
}

} // namespace brevane

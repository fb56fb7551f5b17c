#pragma once

#include <cstdint>

namespace brevane
{

/** The largest picture, in pixels, that the tool decodes: 2^28 pixels keep a picture below
    1 GiB and every size the framework computes from it inside a signed 32-bit int. A file
    whose header gives more is refused before anything is decoded (tooManyPixels). */
static constexpr std::int64_t maxPicturePixels = std::int64_t{1} << 28;

/** Why a picture file gave no picture: one value per cause, so that a refusal can say which
    rule or which part of the file it met. The status text the user sees is the same for all of
    them ("Error : Failed to open the file."); the reason is for whoever looks closer. */
enum class PictureFailure
{
    none,
    notAFile,                 // not a regular file (a folder, a pipe, a device)
    unreadable,               // the file is not there or could not be read
    unknownKind,              // the content is none of the kinds the tool reads
    headerTooShort,           // the file ends before its header does
    noSize,                   // the header gives no size, or a width or a height of 0
    emptyPicture,             // a decoded picture without width or height
    tooManyPixels,            // more than maxPicturePixels
    tooManyScans,             // a JPEG with more scans than the tool decodes
    unsupportedJpegProcess,   // a lossless or hierarchical JPEG
    unsupportedJpegPrecision, // a JPEG whose samples have other than 8 bits (12-bit ones)
    unsupportedHeader,        // a bitmap header of another version or size
    unsupportedCompression,   // a compressed bitmap
    unsupportedDepth,         // a bitmap depth (bits per pixel) or palette the tool does not read
    badBlock,                 // a GIF byte that starts no block where one must start
    truncated,                // the data ends inside a block or before the last pixel
    noColourTable,            // a GIF image with pixels but no colour table
    corruptData,              // compressed data the decoder cannot follow
    indexOutOfRange,          // a palette index past the colour table
    tooMuchToCompose,         // GIF images before the first pause, too many or too large together
    noMemory,                 // the picture's memory could not be had
    timedOut,                 // the decoding was given up after the loader's waits
};

/** A short text for @p failure, lower case and without a full stop, for a line such as
    "brevane-cli: the file ends before its header does". Empty for none. */
const char* reasonText (PictureFailure failure) noexcept;

/** What the user is told of a picture whose file ends before its pixel data does (endedEarly):
    it is accepted with the rows the decoder filled in. Lower case, without a full stop. */
static constexpr const char* endedEarlyText = "the file ends early; its missing rows are filled in";

} // namespace brevane

#pragma once

#include "image/acceptance/PictureFailure.h"

#include <juce_core/juce_core.h>

#include <cstddef>
#include <cstdint>

namespace brevane
{

/** The kinds of picture the framework's decoders read, recognised by content the way the
    framework picks its decoder (PNG first, then JPEG, then GIF). */
enum class PictureKind
{
    unknown,
    png,
    jpeg,
    gif,
};

/** What the header of a picture held in memory says about it. */
struct PictureHeader
{
    PictureKind kind = PictureKind::unknown;
    int width = 0; // of the picture the decoder would produce; 0 when unreadable
    int height = 0;
    int scans = 0;         // JPEG only: start-of-scan markers in the whole stream
    int jpegFrame = 0;     // JPEG only: the marker of its first frame (0xC0 to 0xCF)
    int jpegPrecision = 0; // JPEG only: the bits per sample of that frame
    // GIF only: pixels of the first image, which the decoder goes through even where the
    // logical screen (width x height) cuts the image; 0 when the stream has none.
    std::int64_t firstImagePixels = 0;
    bool readable = false; // the size was found
};

/** Largest number of scans a JPEG may have; a progressive stream may otherwise repeat tiny
    scans by the thousand and keep the decoder busy for a minute on a few kilobytes. */
static constexpr int maxJpegScans = 100;

/** Returns the kind of picture in the first bytes of @p data, chosen as the framework chooses
    its decoder. */
PictureKind sniffPictureKind (const std::uint8_t* data, std::size_t size);

/** Reads the kind, the size and (for JPEG) the number of scans of the picture read from
    @p stream, from its position on, a part at a time. */
PictureHeader readPictureHeader (juce::InputStream& stream);

/** readPictureHeader() of the picture held in @p data. Never reads past @p size. */
PictureHeader readPictureHeader (const std::uint8_t* data, std::size_t size);

/** Nothing (PictureFailure::none) when a decoder may be given the picture of @p header: its
    kind is known, its header gives its size, it has at most @p maxPixels pixels (a GIF's first
    image as well) and, for a JPEG, is coded as the decoder reads it (8-bit samples, neither
    lossless nor hierarchical) with at most maxJpegScans scans; otherwise the first of these
    that it breaks. */
PictureFailure headerFailureOf (const PictureHeader& header,
                                std::int64_t maxPixels = maxPicturePixels);

} // namespace brevane

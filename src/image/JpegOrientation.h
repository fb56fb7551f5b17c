#pragma once

#include "image/ImageOrientation.h"

#include <juce_core/juce_core.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace brevane
{

/** One kept entry of a TIFF directory inside an EXIF segment. */
struct ExifEntry
{
    std::uint32_t tag = 0;
    std::uint32_t type = 0;
    std::uint32_t count = 0;
    std::uint32_t directory = 0; // 0, or the pointer tag through which the directory was reached
    bool bigEndian = false;
    std::vector<std::uint8_t> data; // the values, in the segment's byte order
};

/** The orientation recorded in the EXIF data of a JPEG file held in memory; rotation 0, not
    mirrored, when there is none or the bytes are not a JPEG stream. Never throws or exits. */
ImageOrientation readJpegOrientation (const void* bytes, std::size_t size);

/** Appends the entries of every directory of the EXIF segment @p segment (APP1 data starting
    with "Exif") to @p entries. */
void readExifEntries (const std::uint8_t* segment, std::size_t length,
                      std::vector<ExifEntry>& entries);

ImageOrientation findExifOrientation (const std::vector<ExifEntry>& entries);

juce::String exifValueText (const ExifEntry& entry);

} // namespace brevane

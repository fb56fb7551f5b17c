#pragma once

#include "image/decoders/ImageOrientation.h"

#include <juce_core/juce_core.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace brevane
{

/** One kept entry of a TIFF directory inside an EXIF segment. The data holds the values as
    stored (in the segment's byte order), at most count x the type's size and never more than
    the segment held from the value's offset. */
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
    with "Exif" and two more bytes) to @p entries: the first directory, then those reached from
    it, breadth first; pointer, thumbnail and maker-note entries are left out. Each directory
    is read once at most, and what the entries hold together is bounded by @p length. */
void readExifEntries (const std::uint8_t* segment, std::size_t length,
                      std::vector<ExifEntry>& entries);

/** The turn and flip that the first Orientation entry outside the GPS directory asks for;
    rotation 0, not mirrored, when there is none or its value is not 2 to 8. */
ImageOrientation findExifOrientation (const std::vector<ExifEntry>& entries);

/** The entry's values as text, each followed by a blank, trimmed as a whole: numbers in
    decimal, rationals as the quotient, undefined bytes as "0xNN", ASCII up to its first zero.
    Only values that the data holds whole are written; an unknown type gives the empty text. */
juce::String exifValueText (const ExifEntry& entry);

} // namespace brevane

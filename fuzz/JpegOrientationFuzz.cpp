// Feeds arbitrary bytes to the orientation reader twice: as a whole JPEG stream (libjpeg finds
// the EXIF segment) and as the data of an EXIF segment itself (the directory walk directly),
// and checks that the list of entries stays within what the bytes can hold.

#include "image/decoders/JpegOrientation.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace
{

void check (bool condition)
{
    if (!condition)
        std::abort();
}

bool isKnownOrientation (const brevane::ImageOrientation& o)
{
    return o.rotation == 0.0f || o.rotation == 90.0f || o.rotation == 180.0f ||
           o.rotation == 270.0f;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    check (isKnownOrientation (brevane::readJpegOrientation (data, size)));

    std::vector<brevane::ExifEntry> entries;
    brevane::readExifEntries (data, size, entries);

    const auto tiffSize = size > 6 ? size - 6 : 0;
    check (entries.size() <= tiffSize / 12);
    std::size_t valueBytes = 0;
    for (const auto& entry : entries)
    {
        valueBytes += entry.data.size() > 4 ? entry.data.size() : 0;
        (void)brevane::exifValueText (entry).length();
    }
    check (valueBytes <= tiffSize);
    check (isKnownOrientation (brevane::findExifOrientation (entries)));
    return 0;
}

#pragma once

// What a GIF image reader makes of a stream, written down so that two readers can be compared.

#include "image/decoders/GifImageReader.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

namespace brevane::test
{

using GifReaderOpener = std::unique_ptr<GifImageReader> (*) (juce::InputStream&, std::int64_t,
                                                             PictureFailure&);

/** All that a GIF reader tells of @p size @p bytes, in order, written into @p out: its
    failures, the screen, each image's description, colour table and rows (read whole, or in
    bands of @p band rows), up to the first rows it cannot read. */
inline void writeGifReaderTranscript (std::vector<std::int64_t>& out, GifReaderOpener open,
                                      const std::uint8_t* bytes, std::size_t size, int band,
                                      std::int64_t maxDecodedPixels = maxPicturePixels)
{
    juce::MemoryInputStream stream (bytes, size, false);
    auto why = PictureFailure::none;
    const auto reader = open (stream, maxDecodedPixels, why);
    out.assign (1, static_cast<int> (why));
    if (reader == nullptr)
        return;
    out.insert (out.end(), {reader->screenWidth(), reader->screenHeight()});
    for (bool found = true; found;)
    {
        GifImage image;
        why = reader->nextImage (image, found);
        out.insert (out.end(), {static_cast<int> (why), found, image.left, image.top, image.width,
                                image.height, image.interlaced, image.hasColours,
                                image.transparentIndex, image.disposal, image.delay, image.place});
        if (why != PictureFailure::none || !found)
            break;
        const auto rows = reader->openRows (image, why);
        out.push_back (static_cast<int> (why));
        if (rows == nullptr)
            continue;
        const auto& colours = rows->colours();
        out.insert (out.end(), colours.rgb.begin(), colours.rgb.begin() + 3 * colours.count);
        const auto sink = [&] (int row, const std::uint8_t* indexes)
        {
            out.push_back (row);
            out.insert (out.end(), indexes, indexes + image.width);
            return true;
        };
        for (int first = 0; first < image.height; first += band)
        {
            why = rows->readRows (first, first + band, sink);
            out.push_back (static_cast<int> (why));
            if (why != PictureFailure::none)
                return;
        }
    }
}

/** writeGifReaderTranscript() into a transcript of its own. */
inline std::vector<std::int64_t>
gifReaderTranscript (GifReaderOpener open, const std::uint8_t* bytes, std::size_t size, int band,
                     std::int64_t maxDecodedPixels = maxPicturePixels)
{
    std::vector<std::int64_t> out;
    writeGifReaderTranscript (out, open, bytes, size, band, maxDecodedPixels);
    return out;
}

/** Whether our reader's transcript @p ours tells what the library reader's @p library does. The
    one difference allowed: a code that the LZW table does not hold (yet) is corrupt data to
    ours, where the library makes up pixels for it and reads on. */
inline bool agreesWithLibraryReader (const std::vector<std::int64_t>& ours,
                                     const std::vector<std::int64_t>& library)
{
    if (ours == library)
        return true;
    const auto stricter = ours.size() - 1;
    return !ours.empty() && ours.back() == static_cast<int> (PictureFailure::corruptData) &&
           library.size() > stricter &&
           std::equal (ours.begin(), ours.begin() + static_cast<std::ptrdiff_t> (stricter),
                       library.begin());
}

} // namespace brevane::test

#include "image/decoders/GifPassRows.h"

#include <algorithm>

namespace brevane
{
namespace
{
// Interlaced: every eighth row from row 0, every eighth from row 4, every fourth from row 2,
// every second from row 1.
constexpr std::array<int, 4> passStart{0, 4, 2, 1};
constexpr std::array<int, 4> passStep{8, 8, 4, 2};
} // namespace

GifPassRows::GifPassRows (const GifImage& imageToUse, GifDecodeBudget& budgetToUse)
    : image (imageToUse)
    , budget (budgetToUse)
    , line (static_cast<std::size_t> (std::max (image.width, 1)))
{
}

bool GifPassRows::openFirst (PictureFailure& failure)
{
    first = openLines (failure);
    return first != nullptr;
}

PictureFailure GifPassRows::readRows (int firstRow, int endRow, const RowSink& sink)
{
    endRow = std::min (endRow, image.height);
    if (!image.interlaced)
        return readPass (*first, 0, 1, nextInPass[0], firstRow, endRow, sink);

    // Asked for all rows at once, one decoder reads the passes in turn; asked for a band of
    // rows, each pass has a decoder of its own that goes on down the picture from call to call,
    // so that no row is decoded twice for it.
    const bool whole = firstRow <= 0 && endRow >= image.height;
    for (std::size_t pass = 0; pass < passStart.size(); ++pass)
    {
        auto& next = nextInPass[pass];
        if (whole && !split)
        {
            if (const auto why =
                    readPass (*first, passStart[pass], passStep[pass], next, 0, image.height, sink);
                why != PictureFailure::none)
                return why;
            continue;
        }
        split = true;
        if (passStart[pass] + next * passStep[pass] >= endRow)
            continue;
        if (const auto why = passDecoder (static_cast<int> (pass)); why != PictureFailure::none)
            return why;
        if (const auto why = readPass (*passes[pass], passStart[pass], passStep[pass], next,
                                       firstRow, endRow, sink);
            why != PictureFailure::none)
            return why;
    }
    return PictureFailure::none;
}

PictureFailure GifPassRows::readPass (GifLineDecoder& decoder, int start, int step, int& next,
                                      int firstRow, int endRow, const RowSink& sink)
{
    for (int row = start + next * step; row < endRow; row = start + ++next * step)
    {
        if (!budget.take (image.width))
            return PictureFailure::tooMuchToCompose;
        if (const auto why = decoder.readLine (line.data()); why != PictureFailure::none)
            return why;
        if (row >= firstRow && !sink (row, line.data()))
            return PictureFailure::none;
    }
    return PictureFailure::none;
}

PictureFailure GifPassRows::passDecoder (int pass)
{
    auto& decoder = passes[static_cast<std::size_t> (pass)];
    if (decoder != nullptr)
        return PictureFailure::none;
    if (pass == 0 && nextInPass[0] == 0 && first != nullptr)
    {
        decoder = std::move (first);
        return PictureFailure::none;
    }
    PictureFailure failure = PictureFailure::none;
    decoder = openLines (failure);
    if (decoder == nullptr)
        return failure;
    // Brought past the passes before it.
    const RowSink ignore = [] (int, const std::uint8_t*) { return true; };
    for (int before = 0; before < pass; ++before)
    {
        int skipped = 0;
        if (const auto why = readPass (*decoder, passStart[static_cast<std::size_t> (before)],
                                       passStep[static_cast<std::size_t> (before)], skipped, 0,
                                       image.height, ignore);
            why != PictureFailure::none)
            return why;
    }
    return PictureFailure::none;
}

} // namespace brevane

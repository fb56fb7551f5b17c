#pragma once

#include "image/decoders/GifImageReader.h"

#include <array>
#include <memory>
#include <vector>

namespace brevane
{

/** Counts the pixels that the rows of one reader decode, against its limit. */
struct GifDecodeBudget
{
    std::int64_t left = 0;

    bool take (int pixels)
    {
        if (pixels > left)
            return false;
        left -= pixels;
        return true;
    }
};

/** Decodes the pixel data of one image from its start, a row at a time in the order of the
    stream (pass after pass for an interlaced image). */
class GifLineDecoder
{
public:
    virtual ~GifLineDecoder() = default;

    /** Decodes the next width palette indexes into @p out. */
    virtual PictureFailure readLine (std::uint8_t* out) = 0;
};

/** The rows of one image, with interlacing resolved, from line decoders that each read its data
    from the start: what a GIF codec has to give is a way to open such a decoder. */
class GifPassRows : public GifImageRows
{
public:
    const GifColourTable& colours() const override { return table; }

    PictureFailure readRows (int firstRow, int endRow, const RowSink& sink) override;

protected:
    GifPassRows (const GifImage& imageToUse, GifDecodeBudget& budgetToUse);

    /** A decoder at the start of the image's pixel data; none, and why, when it cannot be had. */
    virtual std::unique_ptr<GifLineDecoder> openLines (PictureFailure& failure) = 0;

    /** Opens the first decoder; the subclass calls it once its own state is ready. */
    bool openFirst (PictureFailure& failure);

    GifColourTable table;

private:
    PictureFailure readPass (GifLineDecoder& decoder, int start, int step, int& next, int firstRow,
                             int endRow, const RowSink& sink);
    PictureFailure passDecoder (int pass);

    GifImage image;
    GifDecodeBudget& budget;
    std::vector<std::uint8_t> line;
    std::unique_ptr<GifLineDecoder> first; // reads the image from its start
    std::array<std::unique_ptr<GifLineDecoder>, 4> passes;
    std::array<int, 4> nextInPass{}; // rows of each pass handed on so far
    bool split = false;              // the passes are read by decoders of their own
};

} // namespace brevane

// The GIF image reader on giflib: the one file that knows the library.

#include "image/GifImageReader.h"

#include <algorithm>
#include <vector>

#include <gif_lib.h>

namespace brevane
{
namespace
{
/** What the library reads: the stream from its start, or a header of our own making followed
    by the stream from one image's descriptor on, so that a decoder can start at any image.
    Several decoders read one stream, each from a place of its own, through a little buffer. */
struct StreamView
{
    StreamView (juce::InputStream& streamToUse, std::int64_t start)
        : stream (streamToUse)
        , position (start)
        , length (streamToUse.getTotalLength())
    {
    }

    /** Copies up to @p count bytes from the view's place on; the number copied. */
    std::size_t read (std::uint8_t* out, std::size_t count)
    {
        std::size_t got = 0;
        if (headerLeft > 0)
        {
            got = std::min (count, headerLeft);
            std::copy_n (header.end() - static_cast<std::ptrdiff_t> (headerLeft), got, out);
            headerLeft -= got;
        }
        while (got < count && position < length)
        {
            if (position < cacheStart ||
                position >= cacheStart + static_cast<std::int64_t> (cached))
            {
                cacheStart = position;
                cached = 0;
                if (stream.setPosition (position))
                {
                    const auto n = stream.read (cache.data(), static_cast<int> (cache.size()));
                    cached = n > 0 ? static_cast<std::size_t> (n) : 0;
                }
                if (cached == 0)
                    break;
            }
            const auto offset = static_cast<std::size_t> (position - cacheStart);
            const auto step = std::min (count - got, cached - offset);
            std::copy_n (cache.data() + offset, step, out + got);
            got += step;
            position += static_cast<std::int64_t> (step);
        }
        cutShort = cutShort || got < count;
        return got;
    }

    juce::InputStream& stream;
    std::int64_t position; // of the next byte after the header
    std::int64_t length;
    std::array<std::uint8_t, 13> header{};
    std::size_t headerLeft = 0;           // bytes of the header not yet read
    std::array<std::uint8_t, 4096> cache; // only what has been read is looked at
    std::int64_t cacheStart = 0;
    std::size_t cached = 0;
    bool cutShort = false; // a read asked for more than was left
};

// The library treats fewer bytes than asked for as the end of the stream.
int readFromView (GifFileType* gif, GifByteType* out, int length)
{
    if (length <= 0)
        return 0;
    return static_cast<int> (
        static_cast<StreamView*> (gif->UserData)->read (out, static_cast<std::size_t> (length)));
}

/** Why the library gave up. Its error codes do not tell a stream that ends too soon from one
    that holds a wrong byte (an LZW minimum code size above 8 is a failed read to it), so a read
    past the end decides first. */
PictureFailure failureOf (const GifFileType* gif)
{
    if (static_cast<const StreamView*> (gif->UserData)->cutShort)
        return PictureFailure::truncated;
    switch (gif->Error)
    {
        case D_GIF_ERR_WRONG_RECORD:
            return PictureFailure::badBlock;
        case D_GIF_ERR_NOT_ENOUGH_MEM:
            return PictureFailure::noMemory;
        default:
            return PictureFailure::corruptData;
    }
}

struct CloseGif
{
    void operator() (GifFileType* gif) const { DGifCloseFile (gif, nullptr); }
};
using GifHandle = std::unique_ptr<GifFileType, CloseGif>;

/** A library decoder with the view it reads; the view stays where the library points. */
struct Decoder
{
    Decoder (juce::InputStream& stream, std::int64_t start)
        : view (stream, start)
    {
    }

    StreamView view;
    GifHandle gif;
};

/** A decoder at the start of @p stream. */
std::unique_ptr<Decoder> openAtStart (juce::InputStream& stream, PictureFailure& failure)
{
    auto decoder = std::make_unique<Decoder> (stream, stream.getPosition());
    int error = 0;
    decoder->gif.reset (DGifOpen (&decoder->view, readFromView, &error));
    if (decoder->gif == nullptr)
    {
        if (error == D_GIF_ERR_NOT_ENOUGH_MEM)
            failure = PictureFailure::noMemory;
        else
            failure = error == D_GIF_ERR_NOT_GIF_FILE && !decoder->view.cutShort
                          ? PictureFailure::unknownKind
                          : PictureFailure::headerTooShort;
        return nullptr;
    }
    return decoder;
}

/** A decoder that has read the descriptor of the image at @p place, ready for its pixels. */
std::unique_ptr<Decoder> openAtImage (juce::InputStream& stream, std::int64_t place,
                                      int screenWidth, int screenHeight, PictureFailure& failure)
{
    auto decoder = std::make_unique<Decoder> (stream, place);
    auto& header = decoder->view.header;
    static constexpr char signature[] = "GIF89a";
    std::copy_n (signature, 6, header.begin());
    header[6] = static_cast<std::uint8_t> (screenWidth);
    header[7] = static_cast<std::uint8_t> (screenWidth >> 8);
    header[8] = static_cast<std::uint8_t> (screenHeight);
    header[9] = static_cast<std::uint8_t> (screenHeight >> 8);
    // no colour table, background 0, no aspect ratio
    decoder->view.headerLeft = header.size();

    int error = 0;
    decoder->gif.reset (DGifOpen (&decoder->view, readFromView, &error));
    if (decoder->gif == nullptr)
    {
        failure = PictureFailure::noMemory;
        return nullptr;
    }
    GifRecordType type = UNDEFINED_RECORD_TYPE;
    if (DGifGetRecordType (decoder->gif.get(), &type) == GIF_ERROR ||
        type != IMAGE_DESC_RECORD_TYPE || DGifGetImageHeader (decoder->gif.get()) == GIF_ERROR)
    {
        failure = failureOf (decoder->gif.get());
        return nullptr;
    }
    return decoder;
}

void copyTable (const ColorMapObject* map, GifColourTable& table)
{
    table.count = map != nullptr ? std::clamp (map->ColorCount, 0, 256) : 0;
    for (int i = 0; i < table.count; ++i)
    {
        const auto& colour = map->Colors[i];
        auto* out = table.rgb.data() + 3 * i;
        out[0] = colour.Red;
        out[1] = colour.Green;
        out[2] = colour.Blue;
    }
}

/** Counts the pixels that the rows of one reader decode, against its limit. */
struct DecodeBudget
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

class GiflibRows final : public GifImageRows
{
public:
    GiflibRows (juce::InputStream& streamToUse, const GifImage& imageToUse, int screenWidthToUse,
                int screenHeightToUse, const GifColourTable& screenColours,
                DecodeBudget& budgetToUse, PictureFailure& failure)
        : stream (streamToUse)
        , image (imageToUse)
        , screenWidth (screenWidthToUse)
        , screenHeight (screenHeightToUse)
        , budget (budgetToUse)
        , line (static_cast<std::size_t> (std::max (image.width, 1)))
    {
        first = openAtImage (stream, image.place, screenWidth, screenHeight, failure);
        if (first == nullptr)
            return;
        const auto* own = first->gif->Image.ColorMap;
        if (own != nullptr)
            copyTable (own, table);
        else
            table = screenColours;
    }

    bool isOpen() const { return first != nullptr; }

    const GifColourTable& colours() const override { return table; }

    PictureFailure readRows (int firstRow, int endRow, const RowSink& sink) override
    {
        endRow = std::min (endRow, image.height);
        if (!image.interlaced)
            return readPass (*first, 0, 1, nextInPass[0], firstRow, endRow, sink);

        // Interlaced: every eighth row from row 0, every eighth from row 4, every fourth from
        // row 2, every second from row 1. Asked for all rows at once, one decoder reads the
        // passes in turn; asked for a band of rows, each pass has a decoder of its own that goes
        // on down the picture from call to call, so that no row is decoded twice for it.
        static constexpr int start[] = {0, 4, 2, 1};
        static constexpr int step[] = {8, 8, 4, 2};
        const bool whole = firstRow <= 0 && endRow >= image.height;
        for (int pass = 0; pass < 4; ++pass)
        {
            auto& next = nextInPass[static_cast<std::size_t> (pass)];
            if (whole && !split)
            {
                if (const auto why =
                        readPass (*first, start[pass], step[pass], next, 0, image.height, sink);
                    why != PictureFailure::none)
                    return why;
                continue;
            }
            split = true;
            if (start[pass] + next * step[pass] >= endRow)
                continue;
            if (const auto why = passDecoder (pass, start, step); why != PictureFailure::none)
                return why;
            if (const auto why = readPass (*passes[static_cast<std::size_t> (pass)], start[pass],
                                           step[pass], next, firstRow, endRow, sink);
                why != PictureFailure::none)
                return why;
        }
        return PictureFailure::none;
    }

private:
    /** Reads the rows of one pass (start, step) from its next one until @p endRow, handing
        those from @p firstRow on to @p sink. */
    PictureFailure readPass (Decoder& decoder, int start, int step, int& next, int firstRow,
                             int endRow, const RowSink& sink)
    {
        for (int row = start + next * step; row < endRow; row = start + ++next * step)
        {
            if (!budget.take (image.width))
                return PictureFailure::tooMuchToCompose;
            if (DGifGetLine (decoder.gif.get(), line.data(), image.width) == GIF_ERROR)
                return failureOf (decoder.gif.get());
            if (row >= firstRow && !sink (row, line.data()))
                return PictureFailure::none;
        }
        return PictureFailure::none;
    }

    /** The decoder of @p pass, opened at the image and brought past the passes before it. */
    PictureFailure passDecoder (int pass, const int* start, const int* step)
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
        decoder = openAtImage (stream, image.place, screenWidth, screenHeight, failure);
        if (decoder == nullptr)
            return failure;
        const RowSink ignore = [] (int, const std::uint8_t*) { return true; };
        for (int before = 0; before < pass; ++before)
        {
            int skipped = 0;
            if (const auto why = readPass (*decoder, start[before], step[before], skipped, 0,
                                           image.height, ignore);
                why != PictureFailure::none)
                return why;
        }
        return PictureFailure::none;
    }

    juce::InputStream& stream;
    GifImage image;
    int screenWidth;
    int screenHeight;
    DecodeBudget& budget;
    GifColourTable table;
    std::vector<GifPixelType> line;
    std::unique_ptr<Decoder> first; // reads the image from its start
    std::array<std::unique_ptr<Decoder>, 4> passes;
    std::array<int, 4> nextInPass{}; // rows of each pass handed on so far
    bool split = false;              // the passes are read by decoders of their own
};

class GiflibReader final : public GifImageReader
{
public:
    GiflibReader (juce::InputStream& streamToUse, std::unique_ptr<Decoder> walkToUse,
                  std::int64_t maxDecodedPixels)
        : stream (streamToUse)
        , walk (std::move (walkToUse))
    {
        budget.left = maxDecodedPixels;
        copyTable (walk->gif->SColorMap, screenColours);
    }

    int screenWidth() const override { return walk->gif->SWidth; }
    int screenHeight() const override { return walk->gif->SHeight; }

    PictureFailure nextImage (GifImage& image, bool& found) override
    {
        found = false;
        auto* gif = walk->gif.get();
        if (ended)
            return PictureFailure::none;

        // The graphic control extension that comes last before a graphic (an image, or the
        // text of a plain text extension, which takes it) belongs to it; one of a wrong length
        // is passed over.
        GraphicsControlBlock control{DISPOSAL_UNSPECIFIED, false, 0, NO_TRANSPARENT_COLOR};
        for (;;)
        {
            GifRecordType type = UNDEFINED_RECORD_TYPE;
            if (DGifGetRecordType (gif, &type) == GIF_ERROR)
                return failureOf (gif);

            if (type == TERMINATE_RECORD_TYPE)
            {
                ended = true;
                return PictureFailure::none;
            }

            if (type == EXTENSION_RECORD_TYPE)
            {
                int code = 0;
                GifByteType* block = nullptr;
                if (DGifGetExtension (gif, &code, &block) == GIF_ERROR)
                    return failureOf (gif);
                GraphicsControlBlock read;
                if (code == GRAPHICS_EXT_FUNC_CODE && block != nullptr &&
                    DGifExtensionToGCB (block[0], block + 1, &read) == GIF_OK)
                    control = read;
                else if (code == PLAINTEXT_EXT_FUNC_CODE)
                    control = {DISPOSAL_UNSPECIFIED, false, 0, NO_TRANSPARENT_COLOR};
                while (block != nullptr)
                    if (DGifGetExtensionNext (gif, &block) == GIF_ERROR)
                        return failureOf (gif);
                continue;
            }

            // An image descriptor; the library refuses any other byte.
            image = {};
            image.place = walk->view.position - 1;
            image.transparentIndex = control.TransparentColor;
            image.disposal = control.DisposalMode;
            image.delay = control.DelayTime;
            found = true;

            // An image without pixels has nothing to decode, and writers leave its image data
            // out (the library would read the next block's first byte as the LZW code size and
            // fail): it is the last block read.
            auto& view = walk->view;
            std::uint8_t at[8];
            const auto descriptorAt = view.position;
            const auto cutBefore = view.cutShort;
            const bool whole = view.read (at, sizeof (at)) == sizeof (at);
            view.position = descriptorAt;
            view.cutShort = cutBefore;
            if (whole && ((at[4] == 0 && at[5] == 0) || (at[6] == 0 && at[7] == 0)))
            {
                ended = true;
                return PictureFailure::none;
            }

            // The descriptor alone: the library's DGifGetImageDesc would keep a copy of every
            // image's descriptor and colour table until the stream is closed.
            if (DGifGetImageHeader (gif) == GIF_ERROR)
                return failureOf (gif);
            const auto& descriptor = gif->Image;
            image.left = descriptor.Left;
            image.top = descriptor.Top;
            image.width = descriptor.Width;
            image.height = descriptor.Height;
            image.interlaced = descriptor.Interlace;
            image.hasColours = descriptor.ColorMap != nullptr || gif->SColorMap != nullptr;

            // Over its pixel data without decoding it.
            int codeSize = 0;
            GifByteType* block = nullptr;
            if (DGifGetCode (gif, &codeSize, &block) == GIF_ERROR)
                return failureOf (gif);
            while (block != nullptr)
                if (DGifGetCodeNext (gif, &block) == GIF_ERROR)
                    return failureOf (gif);
            return PictureFailure::none;
        }
    }

    std::unique_ptr<GifImageRows> openRows (const GifImage& image, PictureFailure& failure) override
    {
        auto rows = std::make_unique<GiflibRows> (stream, image, screenWidth(), screenHeight(),
                                                  screenColours, budget, failure);
        if (!rows->isOpen())
            return nullptr;
        return rows;
    }

private:
    juce::InputStream& stream;
    std::unique_ptr<Decoder> walk; // goes from image to image
    GifColourTable screenColours;
    DecodeBudget budget;
    bool ended = false;
};
} // namespace

std::unique_ptr<GifImageReader> openGifImageReader (juce::InputStream& stream,
                                                    std::int64_t maxDecodedPixels,
                                                    PictureFailure& failure)
{
    auto walk = openAtStart (stream, failure);
    if (walk == nullptr)
        return nullptr;
    return std::make_unique<GiflibReader> (stream, std::move (walk), maxDecodedPixels);
}

} // namespace brevane

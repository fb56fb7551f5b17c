// The GIF image reader on giflib: the one file that knows the library.

#include "image/decoders/GifImageReader.h"
#include "image/decoders/GifPassRows.h"
#include "image/decoders/StreamCursor.h"

#include <algorithm>
#include <vector>

#include <gif_lib.h>

namespace brevane
{
namespace
{
/** What the library reads: the stream from its start, or a header of our own making followed
    by the stream from one image's descriptor on, so that a decoder can start at any image.
    Several decoders read one stream, each from a place of its own. */
struct StreamView : public StreamCursor
{
    using StreamCursor::StreamCursor;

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
        return got + StreamCursor::read (out + got, count - got);
    }

    std::array<std::uint8_t, 13> header{};
    std::size_t headerLeft = 0; // bytes of the header not yet read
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
struct Decoder final : public GifLineDecoder
{
    Decoder (juce::InputStream& stream, std::int64_t start)
        : view (stream, start)
    {
    }

    PictureFailure readLine (std::uint8_t* out) override
    {
        if (DGifGetLine (gif.get(), out, gif->Image.Width) == GIF_ERROR)
            return failureOf (gif.get());
        return PictureFailure::none;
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

class GiflibRows final : public GifPassRows
{
public:
    GiflibRows (juce::InputStream& streamToUse, const GifImage& imageToUse, int screenWidthToUse,
                int screenHeightToUse, const GifColourTable& screenColours,
                GifDecodeBudget& budgetToUse, PictureFailure& failure)
        : GifPassRows (imageToUse, budgetToUse)
        , stream (streamToUse)
        , place (imageToUse.place)
        , screenWidth (screenWidthToUse)
        , screenHeight (screenHeightToUse)
    {
        auto decoder = openAtImage (stream, place, screenWidth, screenHeight, failure);
        if (decoder == nullptr)
            return;
        const auto* own = decoder->gif->Image.ColorMap;
        if (own != nullptr)
            copyTable (own, table);
        else
            table = screenColours;
        firstDecoder = std::move (decoder);
        open = openFirst (failure);
    }

    bool isOpen() const { return open; }

private:
    std::unique_ptr<GifLineDecoder> openLines (PictureFailure& failure) override
    {
        if (firstDecoder != nullptr)
            return std::move (firstDecoder);
        return openAtImage (stream, place, screenWidth, screenHeight, failure);
    }

    juce::InputStream& stream;
    std::int64_t place;
    int screenWidth;
    int screenHeight;
    std::unique_ptr<Decoder> firstDecoder; // the one that read the colour table
    bool open = false;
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
    GifDecodeBudget budget;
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

#pragma once

#include <juce_graphics/juce_graphics.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace brevane
{

/** Returns @p source resampled to @p newWidth x @p newHeight in its own pixel format with the
    framework's high-quality (bilinear) filter, pixel centres mapped onto pixel centres;
    @p source itself when the size is unchanged. Meant for steps of moderate ratio. No pixel depends
   on memory that was never written. */
juce::Image resampled (const juce::Image& source, int newWidth, int newHeight);

/** Returns @p source reduced to @p newWidth x @p newHeight (each no larger than the source's)
    by area averaging: every new pixel is the mean of the source area it covers, fractions of
    pixels at its edges weighted by their share. No aliasing at any ratio, no shift: the new
    picture covers exactly the old one. Falls back to resampled() for a larger size. Returns an
    empty picture for an empty source or a size without area. */
juce::Image areaAveraged (const juce::Image& source, int newWidth, int newHeight);

/** Area averaging fed one source row at a time, so that a decoder can reduce a picture while it
    decodes it and never hold the whole of it. Rows hold 1, 3 or 4 interleaved 8-bit channels in
    the target picture's own channel order (premultiplied when there is alpha); a null row stands
    for a row of zeros (black, or transparent when there is alpha).

    Every sum is a whole number well inside a double's exact range, so the order in which rows
    come makes no difference to a single bit of the result. */
class AreaAverager
{
public:
    /** Reduces a @p sourceWidth x @p sourceHeight picture into @p target, whose size must be
        no larger and whose pixel stride must be the rows' channel count. */
    AreaAverager (int sourceWidth, int sourceHeight, juce::Image& target);

    /** Adds the next source row, top to bottom; writes each new row of the target as soon as it
        is complete. Keeps the sums of two target rows. */
    void addRow (const juce::uint8* row);

    /** Adds source row @p sourceRow, in any order (the rows of an interlaced or bottom-up
        picture), each row once; writes each new row of the target once every source pixel it
        covers has come. Keeps the sums of every target row meanwhile. Not to be mixed with
        addRow() on one averager. */
    void addRowAt (int sourceRow, const juce::uint8* row);

    /** Adds @p count pixels of source row @p sourceRow, at columns @p firstColumn,
        firstColumn + @p columnStep and so on (a pass of an interlaced picture), in any order
        and each pixel once, like addRowAt(). */
    void addPixelsAt (int sourceRow, int firstColumn, int columnStep, int count,
                      const juce::uint8* pixels);

    /** One horizontal span of source pixels (whole ones and two weighted partial ones). */
    struct Span
    {
        int first = 0;
        int end = 0;
        int before = -1;
        int weightBefore = 0;
        int weightAfter = 0;
        int totalWeight = 0;
    };

private:
    void sumSourceRow (const juce::uint8* row);
    void addSumsAt (int sourceRow, std::int64_t pixels);
    void writeRow (int row, const double* totals);
    void finishRow();

    juce::Image::BitmapData target;
    int channels;
    int sourceHeight;
    std::vector<Span> columns;
    std::vector<Span> rows;
    std::vector<juce::uint32> sums;
    std::vector<double> current;
    std::vector<double> next;
    std::vector<double> columnNormal;
    int sourceRow = 0;
    int targetRow = 0;

    // addRowAt() and addPixelsAt() only: the sums of every target row, and how many source
    // pixels each still lacks.
    int sourceWidth;
    std::vector<double> all;
    std::vector<std::int64_t> missing;
};

/** The rows of a picture as a decoder makes them, in any order: straight into the whole picture,
    or, with a reduced size, one at a time through area averaging, so that the whole picture is
    never held. The reduced picture is exactly what areaAveraged() makes of the whole one, and
    carries the full size (setFullSize). */
class DecodedRows
{
public:
    /** The order in which the decoder finishes rows. Top to bottom, a reduction keeps the sums
        of two new rows rather than of every one. */
    enum class Order
    {
        any,
        topDown,
    };

    /** A @p width x @p height picture of @p format, created cleared when @p clear is set; or
        @p reducedSize when that is no larger on either side and smaller on one (0 x 0: none). */
    DecodedRows (juce::Image::PixelFormat format, int width, int height,
                 juce::Point<int> reducedSize, bool clear, Order order = Order::any);
    ~DecodedRows();

    /** Whether the memory could be had. */
    bool isReady() const;

    /** Whether the rows go into the whole picture, where line() gives each row a place of its
        own that keeps what is written to it. */
    bool holdsWholePicture() const { return !reduced; }

    /** Where the pixels of row @p y go, in the picture's own pixel layout. Reduced, the same
        buffer for every row: columns a row leaves unwritten keep the zeros it started with. */
    juce::uint8* line (int y);

    /** Row @p y is complete. Each row once. */
    void finish (int y);

    /** Row @p y holds zeros and nothing was written to it: a cleared picture has them already. */
    void finishZeros (int y);

    /** @p count pixels of row @p y, in the picture's own pixel layout, for columns
        @p firstColumn, firstColumn + @p columnStep and so on (a pass of an interlaced picture).
        Each pixel once; a row given this way is not finished with finish(). */
    void addPixels (int y, int firstColumn, int columnStep, int count, const juce::uint8* pixels);

    /** The picture, once every row has been finished. */
    juce::Image result();

private:
    int width;
    int height;
    bool reduced;
    Order order;
    juce::Image picture;
    std::unique_ptr<juce::Image::BitmapData> whole;
    std::unique_ptr<AreaAverager> averager;
    std::vector<juce::uint8> buffer;

    JUCE_DECLARE_NON_COPYABLE (DecodedRows)
};

} // namespace brevane

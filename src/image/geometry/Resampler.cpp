/*
 * Shrinks pictures by averaging the source area under each new pixel, and enlarges them with the
 * framework's filter. AreaAverager cuts both axes into weighted spans once, sums each source row
 * into new columns, adds those sums to the new rows that the source row reaches, and divides by
 * the weights when a new row is complete. Fed top to bottom it needs two rows of sums; fed in any
 * order it keeps sums for every new row and counts the source pixels still to come. DecodedRows
 * puts this behind one interface for decoders, which either write straight into the whole picture
 * or pass rows through the averager, and call result() last.
 */
#include "image/geometry/Resampler.h"

#include "image/geometry/PictureSize.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace brevane
{
namespace
{
// Whole-number weights keep the row sums integral: half a pixel weighs 128, and a whole one 256.
constexpr int weightOne = 256; // weights in 1/256 of a source pixel

using Span = AreaAverager::Span;

// Cuts sourceLength into newLength equal stretches, each held as whole pixels first to end - 1
// plus a partial pixel on either side. For 5 to 2 the scale is 2.5: the first span takes pixels 0
// and 1 whole and pixel 2 at 128, the second takes pixel 2 at 128 and pixels 3 and 4 whole, and
// both total 640.
std::vector<Span> spansFor (int sourceLength, int newLength)
{
    std::vector<Span> spans (static_cast<std::size_t> (newLength));
    const double scale = static_cast<double> (sourceLength) / newLength;
    for (int i = 0; i < newLength; ++i)
    {
        const double start = i * scale;
        const double stop = (i + 1) * scale;
        auto& span = spans[static_cast<std::size_t> (i)];
        span.first = std::min (sourceLength, static_cast<int> (std::ceil (start)));
        span.end = std::min (sourceLength, static_cast<int> (std::floor (stop)));
        // A stretch may hold no whole pixel: for 4 to 3 the middle one runs from 1.33 to 2.67, so
        // first and end are both 2 and only the partial pixels 1 and 2 count, at 171 each.
        span.end = std::max (span.end, span.first);
        span.before = span.first - 1;
        if (span.before >= 0)
            span.weightBefore = static_cast<int> (std::lround ((span.first - start) * weightOne));
        // If floating-point error leaves stop a hair below a whole number, the pixel there becomes
        // a partial one whose weight rounds to 256, so it still counts in full.
        if (span.end < sourceLength)
            span.weightAfter = static_cast<int> (std::lround ((stop - span.end) * weightOne));
        span.totalWeight =
            weightOne * (span.end - span.first) + span.weightBefore + span.weightAfter;
    }
    return spans;
}

int weightOf (const Span& span, int index)
{
    if (index >= span.first && index < span.end)
        return weightOne;
    if (index == span.before)
        return span.weightBefore;
    if (index == span.end)
        return span.weightAfter;
    return 0;
}

// The last source index that adds anything to the span. When a partial weight rounds to zero, the
// span is complete one pixel earlier.
int lastIndexOf (const Span& span)
{
    return span.weightAfter != 0 ? span.end : span.end - 1;
}

/** Sums one source row into new columns, each channel weighted in 1/256 of a pixel. */
template <int channels>
void sumRow (const juce::uint8* row, const std::vector<Span>& spans, juce::uint32* sums)
{
    for (const auto& span : spans)
    {
        juce::uint32 total[channels] = {};
        const auto* pixel = row + span.first * channels;
        for (int x = span.first; x < span.end; ++x, pixel += channels)
            for (int c = 0; c < channels; ++c)
                total[c] += pixel[c];
        for (int c = 0; c < channels; ++c)
        {
            total[c] *= weightOne;
            // A partial weight stays 0 where before is -1 or end is the source length, so these
            // tests also keep the reads inside the row.
            if (span.weightBefore != 0)
                total[c] +=
                    static_cast<juce::uint32> (span.weightBefore) * row[span.before * channels + c];
            if (span.weightAfter != 0)
                total[c] +=
                    static_cast<juce::uint32> (span.weightAfter) * row[span.end * channels + c];
            *sums++ = total[c];
        }
    }
}

/** sumRow() for the @p count pixels of a row that lie at columns @p first, first + @p step and
    so on; the columns between them add nothing. */
template <int channels>
void sumSparseRow (const juce::uint8* pixels, int first, int step, int count,
                   const std::vector<Span>& spans, juce::uint32* sums)
{
    // The index of the given pixel at column x, or -1 when x is not one of them.
    const auto indexAt = [first, step, count] (int x)
    {
        // Rejects columns left of the first given pixel, columns between two given ones, and
        // columns past the last one.
        if (x < first || (x - first) % step != 0 || (x - first) / step >= count)
            return -1;
        return (x - first) / step;
    };

    for (const auto& span : spans)
    {
        juce::uint32 total[channels] = {};
        // The first given pixel at or after span.first, by division rounded up: with first 4, step
        // 8 and span.first 10 it is (10 - 4 + 7) / 8 = 1, which is column 12. The separate case
        // for spans starting at or before first keeps the index from going negative.
        int i = span.first <= first ? 0 : (span.first - first + step - 1) / step;
        for (; i < count && first + i * step < span.end; ++i)
            for (int c = 0; c < channels; ++c)
                total[c] += pixels[i * channels + c];
        const int before = span.weightBefore != 0 ? indexAt (span.before) : -1;
        const int after = span.weightAfter != 0 ? indexAt (span.end) : -1;
        for (int c = 0; c < channels; ++c)
        {
            total[c] *= weightOne;
            if (before >= 0)
                total[c] +=
                    static_cast<juce::uint32> (span.weightBefore) * pixels[before * channels + c];
            if (after >= 0)
                total[c] +=
                    static_cast<juce::uint32> (span.weightAfter) * pixels[after * channels + c];
            *sums++ = total[c];
        }
    }
}
} // namespace

// The target member is declared first because channels and both span tables are initialised from
// it. It holds the picture's pixels open for writing as long as the averager lives, so the
// averager should be gone before the picture is used.
AreaAverager::AreaAverager (int sourceWidthToUse, int sourceHeightToUse, juce::Image& targetPicture)
    : target (targetPicture, juce::Image::BitmapData::writeOnly)
    , channels (target.pixelStride)
    , sourceHeight (sourceHeightToUse)
    , columns (spansFor (sourceWidthToUse, target.width))
    , rows (spansFor (sourceHeightToUse, target.height))
    , sourceWidth (sourceWidthToUse)
{
    const auto values = columns.size() * static_cast<std::size_t> (channels);
    sums.resize (values);
    current.assign (values, 0.0);
    next.assign (values, 0.0);
    columnNormal.resize (values);
    // One reciprocal per channel value rather than per column, so that writeRow() can run a single
    // flat loop: with 4 channels, value 5 belongs to column 5 / 4 = 1.
    for (std::size_t i = 0; i < values; ++i)
        columnNormal[i] = 1.0 / columns[i / static_cast<std::size_t> (channels)].totalWeight;
}

void AreaAverager::sumSourceRow (const juce::uint8* row)
{
    if (row == nullptr)
    {
        std::fill (sums.begin(), sums.end(), 0u);
        return;
    }
    switch (channels)
    {
        case 1:
            sumRow<1> (row, columns, sums.data());
            break;
        case 3:
            sumRow<3> (row, columns, sums.data());
            break;
        case 4:
            sumRow<4> (row, columns, sums.data());
            break;
        default:
            break;
    }
}

void AreaAverager::addRow (const juce::uint8* row)
{
    // Rows beyond the stated height are ignored.
    if (sourceRow >= sourceHeight || targetRow >= target.height)
        return;
    if (channels != 1 && channels != 3 && channels != 4)
        return;
    sumSourceRow (row);

    // Shrinking, one source row reaches at most two new rows: the current one and the next.
    const auto& span = rows[static_cast<std::size_t> (targetRow)];
    if (const int weight = weightOf (span, sourceRow); weight != 0)
        for (std::size_t i = 0; i < sums.size(); ++i)
            current[i] += static_cast<double> (sums[i]) * weight;
    // A source row on the border between two new rows counts in both. For 5 rows to 2, row 2 adds
    // half its weight to current and half to next, and this must happen before finishRow() swaps
    // the two.
    if (targetRow + 1 < target.height)
    {
        const auto& following = rows[static_cast<std::size_t> (targetRow + 1)];
        if (const int weight = weightOf (following, sourceRow); weight != 0)
            for (std::size_t i = 0; i < sums.size(); ++i)
                next[i] += static_cast<double> (sums[i]) * weight;
    }

    if (sourceRow == lastIndexOf (span) || sourceRow == sourceHeight - 1)
        finishRow();
    ++sourceRow;
}

void AreaAverager::addRowAt (int row, const juce::uint8* pixels)
{
    if (row < 0 || row >= sourceHeight || (channels != 1 && channels != 3 && channels != 4))
        return;
    sumSourceRow (pixels);
    addSumsAt (row, sourceWidth);
}

void AreaAverager::addPixelsAt (int row, int firstColumn, int columnStep, int count,
                                const juce::uint8* pixels)
{
    // The last column is computed in 64 bits, so a large count or step cannot overflow the test. A
    // batch that would run past the right edge is dropped whole and not counted as received.
    if (row < 0 || row >= sourceHeight || firstColumn < 0 || columnStep < 1 || count < 1 ||
        firstColumn + static_cast<std::int64_t> (count - 1) * columnStep >= sourceWidth)
        return;
    switch (channels)
    {
        case 1:
            sumSparseRow<1> (pixels, firstColumn, columnStep, count, columns, sums.data());
            break;
        case 3:
            sumSparseRow<3> (pixels, firstColumn, columnStep, count, columns, sums.data());
            break;
        case 4:
            sumSparseRow<4> (pixels, firstColumn, columnStep, count, columns, sums.data());
            break;
        default:
            return;
    }
    addSumsAt (row, count);
}

void AreaAverager::addSumsAt (int row, std::int64_t pixels)
{
    // Allocated at the first row or pixel that comes in free order, so that a top-down reduction
    // never pays for sums of every new row.
    if (missing.empty())
    {
        all.assign (rows.size() * sums.size(), 0.0);
        missing.resize (rows.size());
        for (std::size_t r = 0; r < rows.size(); ++r)
        {
            const auto& span = rows[r];
            const int first = span.weightBefore != 0 ? span.before : span.first;
            // Counts full source rows, partial ones included, times the source width. For 5 rows
            // to 2 at width 10, each new row waits for 3 x 10 = 30 pixels, and source row 2 counts
            // towards both.
            missing[r] = static_cast<std::int64_t> (lastIndexOf (span) - first + 1) * sourceWidth;
        }
    }

    // The new row that holds this source row, give or take the rounding of the estimate, and
    // its neighbours, which a partly covered source row also reaches.
    const auto estimate =
        static_cast<int> (static_cast<std::int64_t> (row) * target.height / sourceHeight);
    for (int r = std::max (0, estimate - 1); r <= std::min (target.height - 1, estimate + 2); ++r)
    {
        const auto& span = rows[static_cast<std::size_t> (r)];
        const int weight = weightOf (span, row);
        // A source row without weight here was not counted in missing either, so it must not be
        // subtracted.
        if (weight == 0)
            continue;
        auto* totals = all.data() + static_cast<std::size_t> (r) * sums.size();
        for (std::size_t i = 0; i < sums.size(); ++i)
            totals[i] += static_cast<double> (sums[i]) * weight;
        missing[static_cast<std::size_t> (r)] -= pixels;
        // Completion rests on the count alone, so each source pixel must come exactly once, and
        // rows of zeros must be reported too.
        if (missing[static_cast<std::size_t> (r)] == 0)
            writeRow (r, totals);
    }
}

void AreaAverager::writeRow (int row, const double* totals)
{
    auto* out = target.getLinePointer (row);
    const double rowNormal = 1.0 / rows[static_cast<std::size_t> (row)].totalWeight;
    // Dividing by both total weights turns the sums back into a mean, and adding 0.5 before the
    // cast rounds to nearest. For 5 x 5 to 2 x 2 with every value 200, a total is 200 x 640 x 640,
    // which comes back as 200.
    for (std::size_t i = 0; i < sums.size(); ++i)
        out[i] = static_cast<juce::uint8> (
            std::min (255.0, totals[i] * columnNormal[i] * rowNormal + 0.5));
}

void AreaAverager::finishRow()
{
    writeRow (targetRow, current.data());
    // What next has gathered from a shared source row becomes the start of the new current row;
    // the old current sums are then cleared to serve as next.
    std::swap (current, next);
    std::fill (next.begin(), next.end(), 0.0);
    ++targetRow;
}

juce::Image resampled (const juce::Image& source, int newWidth, int newHeight)
{
    if (!source.isValid() || (source.getWidth() == newWidth && source.getHeight() == newHeight))
        return source;

    // Not the framework's Image::rescaled: it leaves an opaque picture's new pixels uncleared, and
    // the edge column, which the scaled picture covers only nearly in full, then keeps a trace of
    // whatever the memory held before, so the same picture came out differently from run to run.
    juce::Image result (source.getFormat(), newWidth, newHeight, true);
    juce::Graphics g (result);
    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
    // Each axis has its own factor, so the source is stretched to fill the new size even when the
    // proportions differ.
    g.drawImageTransformed (
        source,
        juce::AffineTransform::scale (
            static_cast<float> (newWidth) / static_cast<float> (source.getWidth()),
            static_cast<float> (newHeight) / static_cast<float> (source.getHeight())),
        false);
    return result;
}

juce::Image areaAveraged (const juce::Image& source, int newWidth, int newHeight)
{
    if (!source.isValid() || newWidth <= 0 || newHeight <= 0)
        return {};
    // Growth on either side alone is enough to leave averaging, whose spans assume that a new
    // pixel covers at least one source pixel.
    if (newWidth > source.getWidth() || newHeight > source.getHeight())
        return resampled (source, newWidth, newHeight);

    juce::Image result (source.getFormat(), newWidth, newHeight, false);
    const juce::Image::BitmapData src (source, juce::Image::BitmapData::readOnly);
    if (src.pixelStride != 1 && src.pixelStride != 3 && src.pixelStride != 4)
        return resampled (source, newWidth, newHeight);

    {
        // Premultiplied pixels average correctly channel by channel, alpha included.
        AreaAverager averager (source.getWidth(), source.getHeight(), result);
        // Rows go in from the top, as addRow() requires. The enclosing braces end the averager,
        // and with it the write access, before the result is returned.
        for (int y = 0; y < source.getHeight(); ++y)
            averager.addRow (src.getLinePointer (y));
    }
    return result;
}

namespace
{
// The same size or an empty one is no reduction, nor is one larger on either side: for a 400 x 300
// picture, 400 x 200 counts, but 500 x 100 does not.
bool isReduction (juce::Point<int> size, int width, int height)
{
    return size.x > 0 && size.y > 0 && size.x <= width && size.y <= height &&
           (size.x < width || size.y < height);
}
} // namespace

// The reduced member is declared before picture because it decides the size at which picture is
// created.
DecodedRows::DecodedRows (juce::Image::PixelFormat format, int widthToUse, int heightToUse,
                          juce::Point<int> reducedSize, bool clear, Order orderToUse)
    : width (widthToUse)
    , height (heightToUse)
    , reduced (isReduction (reducedSize, widthToUse, heightToUse))
    , order (orderToUse)
    , picture (format, reduced ? reducedSize.x : widthToUse, reduced ? reducedSize.y : heightToUse,
               clear)
{
    // Neither whole nor averager exists after this return, so a caller must check isReady() before
    // handing over rows.
    if (!isReady())
        return;
    if (reduced)
    {
        // Opened only to learn how many bytes a pixel takes in this picture, since the row buffer
        // must have the same layout at the full source width.
        const juce::Image::BitmapData data (picture, juce::Image::BitmapData::readOnly);
        buffer.assign (
            static_cast<std::size_t> (width) * static_cast<std::size_t> (data.pixelStride), 0);
        averager = std::make_unique<AreaAverager> (width, height, picture);
    }
    else
    {
        whole =
            std::make_unique<juce::Image::BitmapData> (picture, juce::Image::BitmapData::readWrite);
    }
}

DecodedRows::~DecodedRows() = default;

bool DecodedRows::isReady() const
{
    return juce::Image::BitmapData (picture, juce::Image::BitmapData::readOnly).data != nullptr;
}

// For a reduction y plays no part: each row overwrites the last in the shared buffer, so a row
// must be finished before the next is written. Nothing clears the buffer in between.
juce::uint8* DecodedRows::line (int y)
{
    return whole != nullptr ? whole->getLinePointer (y) : buffer.data();
}

void DecodedRows::finish (int y)
{
    if (averager == nullptr)
        return;
    // Top-down, y is ignored and the sequence of calls alone decides which source row this is, so
    // no row may be skipped, not even one of zeros.
    if (order == Order::topDown)
        averager->addRow (buffer.data());
    else
        averager->addRowAt (y, buffer.data());
}

void DecodedRows::finishZeros (int y)
{
    if (averager == nullptr)
        return;
    // A null row adds nothing to the sums but still moves the averager on, or counts as received.
    if (order == Order::topDown)
        averager->addRow (nullptr);
    else
        averager->addRowAt (y, nullptr);
}

void DecodedRows::addPixels (int y, int firstColumn, int columnStep, int count,
                             const juce::uint8* pixels)
{
    if (averager != nullptr)
    {
        // Always uses the free-order path whatever the order given at construction, so these calls
        // must not be combined with top-down finish() calls on one object.
        averager->addPixelsAt (y, firstColumn, columnStep, count, pixels);
        return;
    }
    const auto pixelBytes = static_cast<std::size_t> (whole->pixelStride);
    for (int i = 0; i < count; ++i)
        std::memcpy (whole->getPixelPointer (firstColumn + i * columnStep, y),
                     pixels + static_cast<std::size_t> (i) * pixelBytes, pixelBytes);
}

juce::Image DecodedRows::result()
{
    // Pixel access is closed before the picture is handed out, so no row can be added after this
    // call.
    whole.reset();
    averager.reset(); // its access to the picture's pixels ends here
    // A whole picture needs no record, since fullSizeOf() falls back to its own size.
    if (reduced)
        setFullSize (picture, {width, height});
    return picture;
}

} // namespace brevane

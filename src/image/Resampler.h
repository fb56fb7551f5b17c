#pragma once

#include <juce_graphics/juce_graphics.h>

#include <vector>

namespace brevane
{

/** Returns @p source resampled to @p newWidth x @p newHeight in its own pixel format with the
    framework's high-quality (bilinear) filter, pixel centres mapped onto pixel centres;
    @p source itself when the size is unchanged. Meant for steps of moderate ratio. */
juce::Image resampled (const juce::Image& source, int newWidth, int newHeight);

/** Returns @p source reduced to @p newWidth x @p newHeight (each no larger than the source's)
    by area averaging: every new pixel is the mean of the source area it covers, fractions of
    pixels at its edges weighted by their share. No aliasing at any ratio, no shift: the new
    picture covers exactly the old one. Falls back to resampled() for a larger size. Returns an
    empty picture for an empty source or a size without area. */
juce::Image areaAveraged (const juce::Image& source, int newWidth, int newHeight);

/** Area averaging fed one source row at a time, top to bottom, so that a decoder can reduce a
    picture while it decodes it and never hold the whole of it. Rows hold 1, 3 or 4 interleaved
    8-bit channels in the target picture's own channel order (premultiplied when there is
    alpha). */
class AreaAverager
{
public:
    /** Reduces a @p sourceWidth x @p sourceHeight picture into @p target, whose size must be
        no larger and whose pixel stride must be the rows' channel count. */
    AreaAverager (int sourceWidth, int sourceHeight, juce::Image& target);

    /** Adds the next source row; writes each new row of the target as soon as it is complete. */
    void addRow (const juce::uint8* row);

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
};

} // namespace brevane

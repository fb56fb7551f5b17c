#include "image/geometry/FramedRenderer.h"

#include "image/geometry/PictureSize.h"
#include "image/geometry/Resampler.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace brevane
{

juce::Image turnedByQuarters (const juce::Image& picture, QuarterTurn turn)
{
    if (turn.isIdentity())
        return picture;

    const int w = picture.getWidth();
    const int h = picture.getHeight();
    const auto out = turnedSize ({w, h}, turn);

    juce::Image result (picture.getFormat(), out.x, out.y, false);
    const juce::Image::BitmapData src (picture, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData dst (result, juce::Image::BitmapData::writeOnly);
    const auto pixelBytes = static_cast<std::size_t> (src.pixelStride);

    for (int y = 0; y < h; ++y)
    {
        const auto* in = src.getLinePointer (y);
        for (int x = 0; x < w; ++x, in += pixelBytes)
        {
            int ox = x;
            int oy = y;
            switch (turn.quarters)
            {
                case 1:
                    ox = h - 1 - y;
                    oy = x;
                    break;
                case 2:
                    ox = w - 1 - x;
                    oy = h - 1 - y;
                    break;
                case 3:
                    ox = y;
                    oy = w - 1 - x;
                    break;
                default:
                    break;
            }
            if (turn.mirrored)
                ox = out.x - 1 - ox;
            std::memcpy (dst.getPixelPointer (ox, oy), in, pixelBytes);
        }
    }
    return result;
}

namespace
{
/** One source pixel's share of a new pixel along one axis. */
struct Tap
{
    int index;
    double weight;
};

/** For each of @p count new pixels along an axis, the source pixels that its stretch of
    [start, start + length) covers and by how much; pixels outside [0, extent) are left out,
    so they count as background. taps[first[i]] to taps[first[i + 1]] are pixel i's. */
struct AxisTaps
{
    AxisTaps (double start, double length, int count, int extent)
    {
        const double step = length / count;
        first.reserve (static_cast<std::size_t> (count) + 1);
        for (int i = 0; i < count; ++i)
        {
            first.push_back (taps.size());
            const double from = start + step * i;
            const double to = from + step;
            const int begin = std::max (0, static_cast<int> (std::floor (from)));
            const int end = std::min (extent, static_cast<int> (std::ceil (to)));
            for (int k = begin; k < end; ++k)
            {
                const double weight =
                    std::min (to, k + 1.0) - std::max (from, static_cast<double> (k));
                if (weight > 0.0)
                    taps.push_back ({k, weight});
            }
        }
        first.push_back (taps.size());
    }

    std::vector<Tap> taps;
    std::vector<std::size_t> first;
};

/** The @p area rectangle of @p source (in its pixels) averaged into a @p size picture of
    @p format. */
juce::Image areaSampled (const juce::Image& source, juce::Rectangle<double> area,
                         juce::Point<int> size, juce::Image::PixelFormat format)
{
    const AxisTaps columns (area.getX(), area.getWidth(), size.x, source.getWidth());
    const AxisTaps rows (area.getY(), area.getHeight(), size.y, source.getHeight());
    const double normal = 1.0 / ((area.getWidth() / size.x) * (area.getHeight() / size.y));

    juce::Image result (format, size.x, size.y, false);
    const juce::Image::BitmapData in (source, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData out (result, juce::Image::BitmapData::writeOnly);
    const int stride = in.pixelStride;
    const bool opaque = stride == 3; // otherwise premultiplied BGRA

    // Blue, green, red and coverage (alpha) of each new pixel of the row being made.
    std::vector<double> sums (static_cast<std::size_t> (size.x) * 4);
    for (int y = 0; y < size.y; ++y)
    {
        std::fill (sums.begin(), sums.end(), 0.0);
        for (auto r = rows.first[static_cast<std::size_t> (y)];
             r < rows.first[static_cast<std::size_t> (y) + 1]; ++r)
        {
            const auto& row = rows.taps[r];
            const auto* line = in.getLinePointer (row.index);
            auto* sum = sums.data();
            for (int x = 0; x < size.x; ++x, sum += 4)
            {
                double b = 0.0, g = 0.0, red = 0.0, a = 0.0;
                for (auto c = columns.first[static_cast<std::size_t> (x)];
                     c < columns.first[static_cast<std::size_t> (x) + 1]; ++c)
                {
                    const auto& column = columns.taps[c];
                    const auto* pixel = line + column.index * stride;
                    b += column.weight * pixel[0];
                    g += column.weight * pixel[1];
                    red += column.weight * pixel[2];
                    a += column.weight * (opaque ? 255 : pixel[3]);
                }
                sum[0] += row.weight * b;
                sum[1] += row.weight * g;
                sum[2] += row.weight * red;
                sum[3] += row.weight * a;
            }
        }

        auto* line = out.getLinePointer (y);
        const int channels = out.pixelStride; // 3: over black; 4: premultiplied with alpha
        for (int x = 0; x < size.x; ++x)
            for (int k = 0; k < channels; ++k)
                line[x * channels + k] = static_cast<juce::uint8> (std::min (
                    255.0,
                    sums[static_cast<std::size_t> (x) * 4 + static_cast<std::size_t> (k)] * normal +
                        0.5));
    }
    return result;
}

/** The framed square of @p source, a picture that stands for one of @p fullSize pixels. */
juce::Image sampledFramed (const juce::Image& source, juce::Point<int> fullSize,
                           ImageOrientation orientation, const Framing& framing,
                           juce::Point<int> size, juce::Image::PixelFormat format)
{
    if (!source.isValid() || size.x <= 0 || size.y <= 0 || fullSize.x <= 0 || fullSize.y <= 0)
        return {};

    auto picture = source;
    if (picture.getFormat() == juce::Image::SingleChannel)
        picture = picture.convertedToFormat (juce::Image::ARGB);

    const auto turn = framedTurn (orientation, framing);
    const auto square = squareInSource (framing, fullSize, turn);
    const double sx = static_cast<double> (picture.getWidth()) / fullSize.x;
    const double sy = static_cast<double> (picture.getHeight()) / fullSize.y;
    const juce::Rectangle<double> area (square.getX() * sx, square.getY() * sy,
                                        square.getWidth() * sx, square.getHeight() * sy);

    // Sampled as the source lies, then turned: each new pixel covers the same square either
    // way, and a turn by quarters moves whole pixels.
    return turnedByQuarters (areaSampled (picture, area, turnedSize (size, turn), format), turn);
}
} // namespace

juce::Image renderFramed (const juce::Image& source, ImageOrientation orientation,
                          const Framing& framing, juce::Point<int> size,
                          juce::Image::PixelFormat format)
{
    return sampledFramed (source, fullSizeOf (source), orientation, framing, size, format);
}

Framing FramingPreview::sourceFraming()
{
    Framing framing;
    framing.fill = true;
    framing.zoom = Framing::maxZoom;
    return framing;
}

FramingPreview::FramingPreview (const juce::Image& picture, ImageOrientation pictureOrientation,
                                juce::Point<int> size)
    : fullSize (fullSizeOf (picture))
    , previewSize (size)
    , orientation (pictureOrientation)
{
    if (!picture.isValid())
        return;

    // Halved until a copy holds about two pixels for every preview pixel at zoom 1, the least
    // any framing needs.
    levels.push_back (picture);
    const int enough = 2 * std::max (size.x, size.y);
    for (;;)
    {
        const auto& last = levels.back();
        if (std::max (last.getWidth(), last.getHeight()) <= enough ||
            std::min (last.getWidth(), last.getHeight()) < 2)
            break;
        levels.push_back (areaAveraged (last, last.getWidth() / 2, last.getHeight() / 2));
    }
}

juce::Point<int> FramingPreview::framedSize (const Framing& framing) const noexcept
{
    return turnedSize (fullSize, framedTurn (orientation, framing));
}

juce::Image FramingPreview::render (const Framing& framing) const
{
    if (levels.empty())
        return {};

    // The source pixels one preview pixel covers, in the whole picture's pixels.
    const auto square = visibleSquare (framing, framedSize (framing));
    const double footprint = square.getWidth() / std::max (previewSize.x, previewSize.y);
    auto level = levels.begin();
    for (auto next = level + 1; next != levels.end(); ++next)
    {
        if (footprint * next->getWidth() / fullSize.x < 2.0)
            break;
        level = next;
    }
    return sampledFramed (*level, fullSize, orientation, framing, previewSize, juce::Image::ARGB);
}

} // namespace brevane

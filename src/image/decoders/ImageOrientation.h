#pragma once

namespace brevane
{

/** How a decoded picture must be turned to stand upright: a clockwise turn on screen in
    degrees (0, 90, 180 or 270), then a left-right flip when mirrored. */
struct ImageOrientation
{
    float rotation = 0.0f;
    bool mirrored = false;
};

} // namespace brevane

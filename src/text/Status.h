#pragma once

namespace brevane
{

/** How a status text is shown: clear empties the status line and keeps its colour, normal
    shows the text in white, error in red. */
enum class StatusKind
{
    clear = 0,
    normal = 1,
    error = 2,
};

} // namespace brevane

#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace brevane::sim
{

/** Pictures wider or taller than this are refused before anything is allocated for them. */
static constexpr unsigned maxJpegSide = 4096;

/** Decodes @p size bytes of JPEG data to the end, keeping nothing, and reports the first error
    the decoder raises.

    The framework's JPEG reader lets the decoder carry on after a fatal error, which with the
    system's decoder reads through broken tables and crashes on damaged data; a picture has to
    pass this check (same decoder, same output colour space) before it goes there.

    @return an empty string when the data decodes, else a one-line reason. */
std::string checkJpegDecodes (const std::uint8_t* data, std::size_t size);

} // namespace brevane::sim

#pragma once

// Writes PNG files of any colour type, depth and interlacing with the library itself (the
// framework's writer makes 8-bit RGB and RGBA only), for tests and the fuzz seed generator.

#include <juce_core/juce_core.h>

#include <png.h>

#include <vector>

namespace brevane::test
{

/** A PNG of @p colourType and @p bitDepth, interlaced or not, with a palette of the depth's size
    and, with @p withTransparency, a tRNS chunk for a palette. Channel values follow a fixed
    pattern, the same whatever the interlacing. */
inline juce::MemoryBlock pngOfKind (int width, int height, int colourType, int bitDepth,
                                    bool interlaced, bool withTransparency = false)
{
    juce::MemoryOutputStream out;
    auto* png = png_create_write_struct (PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    auto* info = png_create_info_struct (png);
    png_set_write_fn (
        png, &out,
        [] (png_structp p, png_bytep data, png_size_t length)
        { static_cast<juce::MemoryOutputStream*> (png_get_io_ptr (p))->write (data, length); },
        nullptr);
    png_set_IHDR (png, info, static_cast<png_uint_32> (width), static_cast<png_uint_32> (height),
                  bitDepth, colourType, interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                  PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);

    std::vector<png_color> palette;
    if (colourType == PNG_COLOR_TYPE_PALETTE)
    {
        for (int i = 0; i < (1 << bitDepth); ++i)
            palette.push_back ({static_cast<png_byte> (i * 37),
                                static_cast<png_byte> (255 - i * 11),
                                static_cast<png_byte> (i * 5)});
        png_set_PLTE (png, info, palette.data(), static_cast<int> (palette.size()));
        if (withTransparency)
        {
            png_byte alpha[] = {0, 128, 255};
            png_set_tRNS (png, info, alpha, 3, nullptr);
        }
    }
    png_write_info (png, info);

    const auto rowBytes = png_get_rowbytes (png, info);
    std::vector<png_byte> rows (rowBytes * static_cast<std::size_t> (height));
    for (std::size_t i = 0; i < rows.size(); ++i)
        rows[i] = static_cast<png_byte> ((i * 7919u + i / rowBytes * 31u) % 251u);

    std::vector<png_bytep> pointers;
    for (int y = 0; y < height; ++y)
        pointers.push_back (rows.data() + rowBytes * static_cast<std::size_t> (y));
    png_write_image (png, pointers.data());
    png_write_end (png, nullptr);
    png_destroy_write_struct (&png, &info);
    return out.getMemoryBlock();
}

} // namespace brevane::test

// Measures the bitmap decoder on inputs it makes itself.
//
//   decode_bmp make <file> [width height]  writes a 24-bit bottom-up bitmap (default 10000 x 10000)
//   decode_bmp decode <file>               decodes it once and prints the time
//   decode_bmp hostile [repeats]           times the refusal of a 60-byte bitmap whose header
//                                          claims about 2^31 x 2^31 pixels
//
// Run the decode step under /usr/bin/time -v for its peak memory; bench/decode_bmp.sh does it
// all, next to ImageMagick reading the same file.

#include "image/decoders/BmpDecoder.h"

#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace
{

using Clock = std::chrono::steady_clock;

void putU16 (std::vector<std::uint8_t>& out, std::uint32_t v)
{
    out.push_back (static_cast<std::uint8_t> (v));
    out.push_back (static_cast<std::uint8_t> (v >> 8));
}

void putU32 (std::vector<std::uint8_t>& out, std::uint32_t v)
{
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back (static_cast<std::uint8_t> (v >> shift));
}

std::vector<std::uint8_t> header (std::int32_t width, std::int32_t height, std::uint64_t pixelBytes)
{
    std::vector<std::uint8_t> h{'B', 'M'};
    putU32 (h, static_cast<std::uint32_t> (54 + pixelBytes));
    putU32 (h, 0);
    putU32 (h, 54);
    putU32 (h, 40);
    putU32 (h, static_cast<std::uint32_t> (width));
    putU32 (h, static_cast<std::uint32_t> (height));
    putU16 (h, 1);
    putU16 (h, 24);
    putU32 (h, 0);
    putU32 (h, static_cast<std::uint32_t> (pixelBytes));
    putU32 (h, 2835);
    putU32 (h, 2835);
    putU32 (h, 0);
    putU32 (h, 0);
    return h;
}

int make (const char* path, int width, int height)
{
    const auto rowBytes = (static_cast<std::uint64_t> (width) * 3 + 3) / 4 * 4;
    const auto h = header (width, height, rowBytes * static_cast<std::uint64_t> (height));
    std::ofstream out (path, std::ios::binary | std::ios::trunc);
    out.write (reinterpret_cast<const char*> (h.data()), static_cast<std::streamsize> (h.size()));

    std::vector<char> row (rowBytes, 0);
    for (int y = 0; y < height; ++y)
    {
        for (int x = 0; x < width; ++x)
        {
            row[static_cast<std::size_t> (x) * 3] = static_cast<char> (x);
            row[static_cast<std::size_t> (x) * 3 + 1] = static_cast<char> (y);
            row[static_cast<std::size_t> (x) * 3 + 2] = static_cast<char> (x ^ y);
        }
        out.write (row.data(), static_cast<std::streamsize> (row.size()));
    }
    if (!out)
    {
        std::fprintf (stderr, "cannot write %s\n", path);
        return 1;
    }
    std::printf (
        "wrote %s: %d x %d, 24 bits, %llu bytes\n", path, width, height,
        static_cast<unsigned long long> (54 + rowBytes * static_cast<std::uint64_t> (height)));
    return 0;
}

int decode (const char* path)
{
    const auto start = Clock::now();
    const auto image = brevane::loadBmpImage (juce::File (juce::String (path)));
    const auto ms = std::chrono::duration<double, std::milli> (Clock::now() - start).count();
    if (!image.isValid())
    {
        std::fprintf (stderr, "decode failed: %s\n", path);
        return 1;
    }
    const auto corner = image.getPixelAt (image.getWidth() - 1, 0).getARGB();
    std::printf ("decoded %d x %d in %.1f ms (top-right pixel %08X)\n", image.getWidth(),
                 image.getHeight(), ms, corner);
    return 0;
}

int hostile (int repeats)
{
    // The largest claim a signed header can make; 6 bytes of "pixels" follow.
    auto bytes = header (INT_MAX, -INT_MAX, 6);
    bytes.insert (bytes.end(), 6, 0x7F);

    // The first call on its own, then the steady state.
    auto start = Clock::now();
    {
        juce::MemoryInputStream in (bytes.data(), bytes.size(), false);
        if (brevane::decodeBmp (in).isValid())
            return 1;
    }
    const auto firstUs = std::chrono::duration<double, std::micro> (Clock::now() - start).count();

    start = Clock::now();
    int accepted = 0;
    for (int i = 0; i < repeats; ++i)
    {
        juce::MemoryInputStream in (bytes.data(), bytes.size(), false);
        accepted += brevane::decodeBmp (in).isValid() ? 1 : 0;
    }
    const auto totalUs = std::chrono::duration<double, std::micro> (Clock::now() - start).count();
    std::printf ("%zu-byte bitmap claiming %d x %d pixels: refused; first call %.2f us, "
                 "mean of %d calls %.3f us\n",
                 bytes.size(), INT_MAX, INT_MAX, firstUs, repeats, totalUs / repeats);
    return accepted == 0 ? 0 : 1;
}

} // namespace

/** Returns 0 on success, 1 on failure, 2 on a usage error. */
int main (int argc, char** argv)
{
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "make" && (argc == 3 || argc == 5))
        return make (argv[2], argc == 5 ? std::atoi (argv[3]) : 10000,
                     argc == 5 ? std::atoi (argv[4]) : 10000);
    if (mode == "decode" && argc == 3)
        return decode (argv[2]);
    if (mode == "hostile" && argc <= 3)
        return hostile (argc == 3 ? std::atoi (argv[2]) : 100000);

    std::fprintf (stderr,
                  "usage: %s make <file> [width height] | decode <file> | hostile [repeats]\n",
                  argv[0]);
    return 2;
}

// Feeds arbitrary bytes to both GIF image readers, the library's and our own, and checks that
// they tell the same of them: every failure, image, colour table and row, read whole and in
// bands of rows as the composition reads them (but for the LZW codes that only the library
// takes).

#include "image/decoders/LzwGifImageReader.h"

#include "helpers/GifReaderTranscript.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace
{
// Rows of a few thousand pixels take every path of the readers; the budget's refusal is one
// more of them.
constexpr std::int64_t fuzzMaxDecodedPixels = std::int64_t{1} << 14;
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    using brevane::test::writeGifReaderTranscript;
    if (size == 0)
        return 0;
    // The band the last byte chooses: whole images, or a few rows at a time.
    const int band = data[size - 1] % 2 == 0 ? 1 << 16 : 1 + data[size - 1] % 7;
    // Kept from input to input: a transcript holds every index and colour table that a reader
    // gives as a number, and new memory for it on every run cost an eighth of the target's time.
    static std::vector<std::int64_t> ours;
    static std::vector<std::int64_t> library;
    writeGifReaderTranscript (ours, brevane::openLzwGifImageReader, data, size, band,
                              fuzzMaxDecodedPixels);
    writeGifReaderTranscript (library, brevane::openGifImageReader, data, size, band,
                              fuzzMaxDecodedPixels);
    if (!brevane::test::agreesWithLibraryReader (ours, library))
        std::abort();
    return 0;
}

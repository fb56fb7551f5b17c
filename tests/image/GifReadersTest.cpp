#include "image/decoders/LzwGifImageReader.h"

#include "helpers/GifBuilder.h"
#include "helpers/GifReaderTranscript.h"

#include <gtest/gtest.h>

// Our GIF reader against giflib's, where there is giflib; the cases of the GIF table are compared
// in GifDecoderTest.

namespace brevane
{
namespace
{
namespace gif = test::gif;
using gif::Bytes;

// A code past the end of the LZW table (5 where 4 comes next): giflib makes up pixels for it,
// our reader calls it corrupt data, and that is the one way in which the two may differ.
TEST (GifReaders, ACodeBeyondTheTableIsCorruptDataToOurReader)
{
    const Bytes bytes =
        gif::Stream (2, 2, std::vector<std::uint32_t>{0xff0000, 0x00ff00, 0x0000ff, 0xffffff})
            .image (0, 0, 2, 2, {0x00, 0x03, 0x28, 0x43, 0x91, 0x00})
            .bytes();
    const auto ours =
        test::gifReaderTranscript (openLzwGifImageReader, bytes.data(), bytes.size(), 4);
    const auto library =
        test::gifReaderTranscript (openGifImageReader, bytes.data(), bytes.size(), 4);
    EXPECT_EQ (ours.back(), static_cast<int> (PictureFailure::corruptData));
    EXPECT_GT (library.size(), ours.size());
    EXPECT_TRUE (test::agreesWithLibraryReader (ours, library));
}

} // namespace
} // namespace brevane

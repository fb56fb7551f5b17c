#include "image/decoders/ScaledJpegDecoder.h"
#include "image/geometry/FitGeometry.h"
#include "image/load/ImageLoader.h"

#include "image/PictureTestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace brevane
{
namespace
{
// A photograph whose first Huffman table is overwritten: libjpeg stops with a fatal error,
// after which the framework's own reader would go on and crash. The load must simply fail.
TEST (UntrustedFile, JpegWithABrokenHuffmanTableFailsQuietly)
{
    auto bytes = test::jpegBytes (test::detailedPicture (1200, 800));
    auto* data = static_cast<std::uint8_t*> (bytes.getData());
    const auto size = bytes.getSize();
    std::size_t table = 0;
    while (table + 1 < size && !(data[table] == 0xFF && data[table + 1] == 0xC4))
        ++table;
    ASSERT_LT (table + 40, size);
    for (auto i = table + 5; i < table + 40; ++i)
        data[i] = 0xFF;

    juce::TemporaryFile file (".jpg");
    ASSERT_TRUE (file.getFile().replaceWithData (data, size));

    for (const bool fitting : {true, false})
    {
        SCOPED_TRACE (fitting);
        ImageLoader loader;
        if (fitting)
            loader.setFitSize (240, 240);
        auto why = PictureFailure::none;
        EXPECT_EQ (loader.load (file.getFile().getFullPathName(), &why), LoadOutcome::openFailed);
        EXPECT_EQ (why, PictureFailure::corruptData);
    }
}

/** A stream held in memory that counts the reads that found nothing left. */
class EndCountingStream : public juce::MemoryInputStream
{
public:
    using juce::MemoryInputStream::MemoryInputStream;

    int read (void* out, int count) override
    {
        const auto got = juce::MemoryInputStream::read (out, count);
        if (got <= 0)
            ++readsAtTheEnd;
        return got;
    }

    int readsAtTheEnd = 0;
};

// A comment that claims 65,533 bytes where the file ends after a few: the decoder meets the end
// once per attempt and stops, rather than meeting it again for every two bytes of the length.
TEST (UntrustedFile, JpegSegmentPastTheEndMeetsTheEndOnce)
{
    const std::uint8_t bytes[] = {0xFF, 0xD8, 0xFF, 0xFE, 0xFF, 0xFF, 'c', 'u', 't'};
    EndCountingStream stream (bytes, sizeof (bytes), false);
    EXPECT_FALSE (decodeJpeg (stream, 240, 240, pictureScaleStep).isValid());
    EXPECT_LE (stream.readsAtTheEnd, 2); // the reduced decode and the whole one: once each
}

// A named pipe passes the name and size rules but never ends; it is refused before any thread
// waits on it.
TEST (UntrustedFile, PipeIsRefusedAtOnce)
{
    const auto folder = juce::File::createTempFile ("pipe");
    ASSERT_TRUE (folder.createDirectory());
    const auto pipe = folder.getChildFile ("picture.png");
    ASSERT_EQ (mkfifo (pipe.getFullPathName().toRawUTF8(), 0600), 0);

    ImageLoader loader;
    auto why = PictureFailure::none;
    EXPECT_EQ (loader.load (pipe.getFullPathName(), &why), LoadOutcome::openFailed);
    EXPECT_EQ (why, PictureFailure::notAFile);
    why = PictureFailure::none;
    EXPECT_EQ (loader.loadOnCallingThread (pipe.getFullPathName(), &why), LoadOutcome::openFailed);
    EXPECT_EQ (why, PictureFailure::notAFile);
    folder.deleteRecursively();
}

} // namespace
} // namespace brevane

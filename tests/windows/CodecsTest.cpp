// The picture codecs of the Windows build: the framework's JPEG and PNG formats and our decoders
// on the libraries cross-built for Windows, where the Windows decoders must refuse as the Linux
// ones do, and that none of it loads the system's imaging component. Whole pictures are compared
// with the Linux build's by brevane_windows_cli_tests.
#include "image/PictureTestSupport.h"
#include "image/acceptance/RegularFile.h"
#include "image/decoders/PngDecoder.h"
#include "image/decoders/ScaledJpegDecoder.h"
#include "image/encoder/PictureEncoder.h"
#include "image/geometry/PictureSize.h"
#include "image/load/PictureLoad.h"
#include "protocol/Command.h"
#include "text/AppConstants.h"

#include <gtest/gtest.h>

#include <windows.h>

namespace brevane
{
namespace
{
// Gives neighbouring pixels different colours, so that a shifted or swapped row or column shows.
// The channels wrap at 256: red is 252 at x = 28 and 5 at x = 29. With ARGB the alpha rises from
// 40 by 3 a column, which makes 130 at x = 30; with RGB each pixel is opaque.
juce::Image pattern (juce::Image::PixelFormat format, int width, int height)
{
    juce::Image picture (format, width, height, true);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            picture.setPixelAt (
                x, y,
                juce::Colour (static_cast<juce::uint8> (x * 9), static_cast<juce::uint8> (y * 7),
                              static_cast<juce::uint8> ((x + y) * 5),
                              format == juce::Image::ARGB ? static_cast<juce::uint8> (40 + x * 3)
                                                          : juce::uint8{255}));
    return picture;
}

// A failed write is recorded but does not stop the caller, which then gets whatever bytes reached
// the stream.
juce::MemoryBlock written (juce::ImageFileFormat& format, const juce::Image& picture)
{
    juce::MemoryOutputStream out;
    EXPECT_TRUE (format.writeImageToStream (picture, out));
    return out.getMemoryBlock();
}

// The pointer belongs to the block and is good only while the block lives unchanged.
const std::uint8_t* bytesOf (const juce::MemoryBlock& block)
{
    return static_cast<const std::uint8_t*> (block.getData());
}

/** What the framework keeps for a pixel that a PNG file holds as @p colour: alpha
    premultiplied, as the framework's own reader premultiplies it. */
juce::uint32 premultiplied (juce::Colour colour)
{
    // Each colour channel is scaled by alpha / 255 and rounded to eight bits: red 90 at alpha 70
    // becomes about 25. Several straight colours can therefore end as the same stored pixel.
    juce::PixelARGB pixel;
    pixel.setARGB (colour.getAlpha(), colour.getRed(), colour.getGreen(), colour.getBlue());
    pixel.premultiply();
    return pixel.getNativeARGB();
}

// The file holds each pixel's colour with straight alpha, as the framework's writer stores it;
// read back, it is premultiplied again as the framework's reader does.
TEST (FrameworkFormatsWindows, PngKeepsEveryPixelAndItsAlpha)
{
    for (const auto format : {juce::Image::RGB, juce::Image::ARGB})
    {
        SCOPED_TRACE (format);
        const auto picture = pattern (format, 31, 17);
        juce::PNGImageFormat png;
        const auto bytes = written (png, picture);
        const auto back = juce::ImageFileFormat::loadFrom (bytes.getData(), bytes.getSize());
        ASSERT_TRUE (back.isValid());
        EXPECT_EQ (back.getFormat(), format);
        const juce::Image::BitmapData stored (back, juce::Image::BitmapData::readOnly);
        for (int y = 0; y < picture.getHeight(); ++y)
            for (int x = 0; x < picture.getWidth(); ++x)
            {
                // For ARGB the stored bytes are read directly, because getPixelAt would undo the
                // premultiplication and bring in a rounding of its own.
                const auto* pixel = stored.getPixelPointer (x, y);
                const auto kept =
                    format == juce::Image::ARGB
                        ? reinterpret_cast<const juce::PixelARGB*> (pixel)->getNativeARGB()
                        : premultiplied (back.getPixelAt (x, y));
                // The expected side starts from the straight colour that the writer puts in the
                // file, not from the source picture's stored bytes, since undoing and redoing the
                // premultiplication need not give the same bytes back. The assertion ends the test
                // at the first wrong pixel rather than reporting up to 527 of them.
                ASSERT_EQ (kept, premultiplied (picture.getPixelAt (x, y))) << x << ',' << y;
            }
    }
}

TEST (FrameworkFormatsWindows, JpegReadsBackWhatItWrote)
{
    const auto picture = pattern (juce::Image::RGB, 64, 48);
    juce::JPEGImageFormat jpeg;
    jpeg.setQuality (1.0f);
    const auto bytes = written (jpeg, picture);
    juce::MemoryInputStream in (bytes, false);
    EXPECT_TRUE (juce::JPEGImageFormat().canUnderstand (in));
    const auto back = juce::ImageFileFormat::loadFrom (bytes.getData(), bytes.getSize());
    ASSERT_TRUE (back.isValid());
    EXPECT_EQ (back.getFormat(), juce::Image::RGB);
    EXPECT_EQ (back.getBounds(), picture.getBounds());
    // JPEG is lossy, so the colour is only close: the pattern's red here is 10 * 9 = 90, and 78 to
    // 102 passes.
    EXPECT_NEAR (back.getPixelAt (10, 10).getRed(), picture.getPixelAt (10, 10).getRed(), 12);
}

// Decodes the same bytes twice, through a stream of its own each time because decoding moves the
// read position. With a fit size of 0 by 0 the picture comes back whole.
TEST (DecodersWindows, JpegFittedIntoTheDevicePictureCarriesItsFullSize)
{
    juce::JPEGImageFormat jpeg;
    const auto bytes = written (jpeg, pattern (juce::Image::RGB, 1600, 1200));
    juce::MemoryInputStream wholeStream (bytes, false);
    const auto whole = decodeJpeg (wholeStream, 0, 0, 0.7f);
    ASSERT_TRUE (whole.isValid());
    EXPECT_EQ (whole.getBounds(), juce::Rectangle<int> (1600, 1200));

    // The scale the Linux build decodes at (3/8 here).
    juce::MemoryInputStream fittedStream (bytes, false);
    const auto fitted = decodeJpeg (fittedStream, 240, 240, 0.7f);
    ASSERT_TRUE (fitted.isValid());
    // 1600 * 3/8 = 600 and 1200 * 3/8 = 450; a scale of 2/8 would give 400 by 300 and fail here.
    EXPECT_EQ (fitted.getBounds(), juce::Rectangle<int> (600, 450));
    // The reduced picture must still report the size it had in the file, which its own bounds no
    // longer tell.
    EXPECT_EQ (fullSizeOf (fitted), juce::Point<int> (1600, 1200));
}

TEST (DecodersWindows, PngRefusedForTheReasonsOfTheLinuxBuild)
{
    juce::PNGImageFormat png;
    const auto whole = written (png, pattern (juce::Image::RGB, 64, 48));
    const auto* data = bytesOf (whole);
    // The cuts fall at different places in the file: after the 8-byte signature, 7 bytes past the
    // header chunk that ends at 33, in the middle, one byte before the 12-byte end chunk, and
    // within the last checksum. Even the loss of that single final byte must count as truncated.
    for (const auto length : {std::size_t{8}, std::size_t{40}, whole.getSize() / 2,
                              whole.getSize() - 13, whole.getSize() - 1})
    {
        auto why = PictureFailure::none;
        EXPECT_FALSE (decodePng (data, length, {}, &why).isValid()) << length;
        EXPECT_EQ (why, PictureFailure::truncated) << length;
    }

    juce::MemoryBlock corrupt (whole);
    // Byte 20 is the top byte of the height, after 8 of signature, 8 of chunk length and type and
    // 4 of width. The file keeps its full length, so the reason must be corruptData and not
    // truncated.
    static_cast<std::uint8_t*> (corrupt.getData())[20] ^= 0x40; // the header's checksum fails
    auto why = PictureFailure::none;
    EXPECT_FALSE (decodePng (bytesOf (corrupt), corrupt.getSize(), {}, &why).isValid());
    EXPECT_EQ (why, PictureFailure::corruptData);
}

// Run with the component enabled (tests/windows/CMakeLists.txt), so that any use of it would show.
TEST (CodecsWindows, NoneLoadsTheSystemImagingComponent)
{
    // GetModuleHandleW only finds a module that is already loaded, so asking does not itself bring
    // the component in.
    const auto loaded = [] { return GetModuleHandleW (L"windowscodecs.dll") != nullptr; };
    // The check at the end means something only if the component was absent at the start, hence an
    // assertion that stops the test.
    ASSERT_FALSE (loaded()) << "something loaded it before the pictures were read";

    test::ScratchFolder folder;
    const std::vector<std::pair<const char*, juce::MemoryBlock>> files{
        {"a.jpg", test::jpegBytes (test::detailedPicture (64, 48))},
        {"a.png", test::pngBytes (test::detailedPicture (64, 48))},
        {"a.gif", test::redGifBytes()},
        {"a.bmp", test::smallBmpBytes()}};
    for (const auto& [name, bytes] : files)
    {
        SCOPED_TRACE (name);
        const auto file = folder.write (name, bytes);
        ImageLoader loader;
        loader.setFitSize (devicePictureSize, devicePictureSize, pictureScaleStep);
        auto command = std::make_unique<Command> (pictureScaleStep);
        PictureLoadRequest request;
        request.devicePicture = true;
        request.previewSize = {devicePictureSize, devicePictureSize};
        request.onCallingThread = true;
        const auto result = loadPictureFile (loader, file.getFullPathName(), request);
        EXPECT_EQ (result.outcome, LoadOutcome::ok);
        // Encoding the result as well puts the way out to the device under the same check as the
        // four decoders.
        command->encodeRenderedPicture (result.devicePicture);
        EXPECT_GT (command->length, 0);
    }
    EXPECT_FALSE (loaded());
}

TEST (RegularFileWindows, OnlyAFileOnADiskIsRead)
{
    const auto folder = juce::File::createTempFile ("folder");
    ASSERT_TRUE (folder.createDirectory());
    const auto file = folder.getChildFile ("picture.png");
    ASSERT_TRUE (file.replaceWithText ("x"));

    EXPECT_EQ (regularFileFailure (file.getFullPathName()), PictureFailure::none);
    EXPECT_EQ (regularFileFailure (folder.getFullPathName()), PictureFailure::notAFile);
    // A path with nothing behind it is unreadable, while something that exists but is no file,
    // such as the folder above, is notAFile.
    EXPECT_EQ (regularFileFailure (folder.getChildFile ("gone.png").getFullPathName()),
               PictureFailure::unreadable);
    // The test makes no pipe of this name, yet the answer must be notAFile and not the unreadable
    // of a missing file; the .png ending must not help it either.
    EXPECT_EQ (regularFileFailure ("\\\\.\\pipe\\brevane-test.png"), PictureFailure::notAFile);
    EXPECT_EQ (regularFileFailure ("\\\\.\\CON"), PictureFailure::notAFile);
    folder.deleteRecursively();
}

} // namespace
} // namespace brevane

#pragma once

#include "helpers/ExifBuilder.h"
#include "helpers/Process.h"
#include "image/acceptance/PictureFailure.h"
#include "image/encoder/PictureEncoder.h"
#include "image/load/PictureLoad.h"
#include "protocol/Command.h"

#include <juce_graphics/juce_graphics.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <ostream>
#include <vector>

namespace brevane
{
/** A reason as the user reads it, in the messages of failed expectations. */
inline void PrintTo (PictureFailure failure, std::ostream* out)
{
    *out << '"' << reasonText (failure) << '"';
}
} // namespace brevane

namespace brevane::test
{

/** A picture whose four quarters have four colours, so every turn and flip is told apart:
    red top left, green top right, blue bottom left, white bottom right. */
inline juce::Image quadrantPicture (int width, int height,
                                    juce::Image::PixelFormat format = juce::Image::RGB)
{
    juce::Image picture (format, width, height, true);
    const int halfW = width / 2;
    const int halfH = height / 2;
    picture.clear ({0, 0, halfW, halfH}, juce::Colours::red);
    picture.clear ({halfW, 0, width - halfW, halfH}, juce::Colour (0xff00ff00));
    picture.clear ({0, halfH, halfW, height - halfH}, juce::Colours::blue);
    picture.clear ({halfW, halfH, width - halfW, height - halfH}, juce::Colours::white);
    return picture;
}

/** Detail everywhere: the worst case for a JPEG's size. Deterministic. */
inline juce::Image noisePicture (int width, int height)
{
    juce::Image picture (juce::Image::RGB, width, height, false);
    juce::Random random (42);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            picture.setPixelAt (
                x, y, juce::Colour (static_cast<juce::uint32> (random.nextInt())).withAlpha (1.0f));
    return picture;
}

/** Smooth gradients with fine stripes: a photograph-like picture that still aliases when it
    is shrunk carelessly. */
inline juce::Image detailedPicture (int width, int height)
{
    juce::Image picture (juce::Image::RGB, width, height, false);
    const juce::Image::BitmapData data (picture, juce::Image::BitmapData::writeOnly);
    for (int y = 0; y < height; ++y)
    {
        auto* row = data.getLinePointer (y);
        for (int x = 0; x < width; ++x)
        {
            const auto stripes = ((x / 3 + y / 5) & 1) != 0 ? 60 : 0;
            row[3 * x + 0] = static_cast<juce::uint8> ((255 * y) / height);
            row[3 * x + 1] = static_cast<juce::uint8> ((255 * x) / width);
            row[3 * x + 2] = static_cast<juce::uint8> (100 + stripes + ((x * y) % 37));
        }
    }
    return picture;
}

inline juce::MemoryBlock pngBytes (const juce::Image& picture)
{
    juce::MemoryOutputStream out;
    juce::PNGImageFormat().writeImageToStream (picture, out);
    return out.getMemoryBlock();
}

inline juce::MemoryBlock jpegBytes (const juce::Image& picture, float quality = 0.95f)
{
    juce::MemoryOutputStream out;
    juce::JPEGImageFormat writer;
    writer.setQuality (quality);
    writer.writeImageToStream (picture, out);
    return out.getMemoryBlock();
}

/** A JPEG of @p picture that records the EXIF orientation @p value, as a camera writes it: the
    orientation segment right after the start of the stream. */
inline juce::MemoryBlock jpegWithOrientation (const juce::Image& picture, std::uint16_t value)
{
    const auto encoded = jpegBytes (picture);
    auto bytes = jpegStream ({{0xE1, orientationSegment (false, value)}});
    const auto* p = static_cast<const std::uint8_t*> (encoded.getData());
    bytes.insert (bytes.end(), p + 2, p + encoded.getSize()); // after its own start marker
    return {bytes.data(), bytes.size()};
}

/** The path of a 900 x 1200 photograph taken with the camera on its side (EXIF orientation 6),
    written once per test program into a folder that goes when the program ends. */
inline juce::String turnedPhotographPath()
{
    static const TemporaryFolder folder;
    static const auto path = []
    {
        const auto file = juce::File (folder.path()).getChildFile ("turned.jpg");
        const auto bytes = jpegWithOrientation (detailedPicture (900, 1200), 6);
        file.replaceWithData (bytes.getData(), bytes.getSize());
        return file.getFullPathName();
    }();
    return path;
}

/** A 1 x 1 GIF whose one pixel is red. */
inline juce::MemoryBlock redGifBytes()
{
    static const std::uint8_t bytes[] = {
        'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0x80, 0, 0, 0xff, 0,    0, 0,   0,
        0,   ',', 0,   0,   0,   0,   1, 0, 1, 0, 0,    2, 2, 0x44, 0x01, 0, ';',
    };
    return {bytes, sizeof (bytes)};
}

/** A 2 x 2 uncompressed 24-bit Windows bitmap. */
inline juce::MemoryBlock smallBmpBytes()
{
    static const std::uint8_t bytes[] = {
        'B', 'M', 70,  0,   0,   0,   0, 0, 0, 0, 54, 0, 0, 0,                    // file header
        40,  0,   0,   0,   2,   0,   0, 0, 2, 0, 0,  0, 1, 0, 24, 0, 0, 0, 0, 0, // info header
        16,  0,   0,   0,   0,   0,   0, 0, 0, 0, 0,  0, 0, 0, 0,  0, 0, 0, 0, 0,
        0,   0,   255, 0,   255, 0,   0, 0, // bottom row + pad
        255, 0,   0,   255, 255, 255, 0, 0, // top row + pad
    };
    return {bytes, sizeof (bytes)};
}

inline juce::Image decodedJpeg (const void* data, std::size_t size)
{
    return juce::ImageFileFormat::loadFrom (data, size);
}

/** Peak signal-to-noise ratio of the colour channels of two pictures of one size, in dB. */
inline double psnr (const juce::Image& a, const juce::Image& b)
{
    if (a.getBounds() != b.getBounds())
        return 0.0;
    double sum = 0.0;
    for (int y = 0; y < a.getHeight(); ++y)
    {
        for (int x = 0; x < a.getWidth(); ++x)
        {
            const auto p = a.getPixelAt (x, y);
            const auto q = b.getPixelAt (x, y);
            const double dr = p.getRed() - q.getRed();
            const double dg = p.getGreen() - q.getGreen();
            const double db = p.getBlue() - q.getBlue();
            sum += dr * dr + dg * dg + db * db;
        }
    }
    const double mse = sum / (3.0 * a.getWidth() * a.getHeight());
    return mse == 0.0 ? 100.0 : 10.0 * std::log10 (255.0 * 255.0 / mse);
}

/** True when two colours differ by at most @p tolerance in every channel. */
inline bool isNear (juce::Colour a, juce::Colour b, int tolerance = 24)
{
    return std::abs (a.getRed() - b.getRed()) <= tolerance &&
           std::abs (a.getGreen() - b.getGreen()) <= tolerance &&
           std::abs (a.getBlue() - b.getBlue()) <= tolerance &&
           std::abs (a.getAlpha() - b.getAlpha()) <= tolerance;
}

/** A folder of its own for one test, removed at its end. */
struct ScratchFolder
{
    ScratchFolder() { folder.createDirectory(); }
    ~ScratchFolder() { folder.deleteRecursively(); }

    juce::File write (const juce::String& name, const juce::MemoryBlock& bytes) const
    {
        const auto file = folder.getChildFile (name);
        file.replaceWithData (bytes.getData(), bytes.getSize());
        return file;
    }

    juce::File folder = juce::File::createTempFile ("brevane-test");
};

/** A file loaded as the desktop tool loads it: fitted for the device picture, which a command of
    its own receives, and made into the preview. */
struct ToolLoad
{
    std::unique_ptr<Command> command;
    PictureLoadResult result;
};

inline ToolLoad loadAsTheTool (ImageLoader& loader, const juce::String& path)
{
    loader.setFitSize (devicePictureSize, devicePictureSize, pictureScaleStep);
    ToolLoad load{std::make_unique<Command> (pictureScaleStep), {}};
    PictureLoadRequest request;
    request.previewSize = {devicePictureSize, devicePictureSize};
    request.devicePicture = true;
    load.result = loadPictureFile (loader, path, request);
    load.command->encodeRenderedPicture (load.result.devicePicture);
    return load;
}

} // namespace brevane::test

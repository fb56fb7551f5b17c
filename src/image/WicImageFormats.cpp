// The framework's JPEG and PNG image formats, for the Windows build, on the Windows Imaging
// Component: Debian builds the libraries behind the framework's own readers and writers for Linux
// only (cmake/JuceWindows.cmake leaves those out). Same names, formats and pixel layouts, so that
// every caller stays as it is.
#include "image/Wic.h"

namespace juce
{
namespace
{
MemoryBlock readAll (InputStream& in)
{
    MemoryBlock bytes;
    in.readIntoMemoryBlock (bytes);
    return bytes;
}

const std::uint8_t* bytesOf (const MemoryBlock& block)
{
    return static_cast<const std::uint8_t*> (block.getData());
}

/** Whether the PNG file in @p bytes has alpha, as the framework's reader decides it: a colour
    type with alpha, or a transparency chunk before the image data. */
bool pngHasAlpha (const MemoryBlock& block)
{
    const auto* data = bytesOf (block);
    const auto size = block.getSize();
    if (size < 33)
        return false;
    if ((data[25] & 4) != 0)
        return true;

    std::size_t at = 8;
    while (at + 8 <= size)
    {
        const auto length = (std::uint32_t{data[at]} << 24) | (std::uint32_t{data[at + 1]} << 16) |
                            (std::uint32_t{data[at + 2]} << 8) | data[at + 3];
        const auto* type = data + at + 4;
        if (std::memcmp (type, "tRNS", 4) == 0)
            return true;
        if (std::memcmp (type, "IDAT", 4) == 0 || length > size)
            return false;
        at += 12 + std::size_t{length};
    }
    return false;
}
} // namespace

//==============================================================================
PNGImageFormat::PNGImageFormat() = default;
PNGImageFormat::~PNGImageFormat() = default;

String PNGImageFormat::getFormatName()
{
    return "PNG";
}

bool PNGImageFormat::usesFileExtension (const File& f)
{
    return f.hasFileExtension ("png");
}

bool PNGImageFormat::canUnderstand (InputStream& in)
{
    char header[4];
    return in.read (header, 4) == 4 && header[1] == 'P' && header[2] == 'N' && header[3] == 'G';
}

Image PNGImageFormat::decodeImage (InputStream& in)
{
    const auto bytes = readAll (in);
    return brevane::wic::decodeWhole (bytesOf (bytes), bytes.getSize(), pngHasAlpha (bytes));
}

bool PNGImageFormat::writeImageToStream (const Image& image, OutputStream& out)
{
    return brevane::wic::encodePicture (image, GUID_ContainerFormatPng, 0.0f, out);
}

//==============================================================================
JPEGImageFormat::JPEGImageFormat()
    : quality (-1.0f)
{
}

JPEGImageFormat::~JPEGImageFormat() = default;

void JPEGImageFormat::setQuality (float newQuality)
{
    quality = newQuality;
}

String JPEGImageFormat::getFormatName()
{
    return "JPEG";
}

bool JPEGImageFormat::usesFileExtension (const File& f)
{
    return f.hasFileExtension ("jpeg;jpg");
}

bool JPEGImageFormat::canUnderstand (InputStream& in)
{
    std::uint8_t header[24];
    return in.read (header, 24) == 24 && header[0] == 0xff && header[1] == 0xd8 &&
           header[2] == 0xff;
}

Image JPEGImageFormat::decodeImage (InputStream& in)
{
    const auto bytes = readAll (in);
    return brevane::wic::decodeWhole (bytesOf (bytes), bytes.getSize(), false);
}

bool JPEGImageFormat::writeImageToStream (const Image& image, OutputStream& out)
{
    // The framework's default quality when none was set.
    return brevane::wic::encodePicture (image, GUID_ContainerFormatJpeg,
                                        quality < 0.0f ? 0.85f : quality, out);
}

} // namespace juce

// Feeds arbitrary bytes, as a file under each extension the tool accepts, through the tool's own
// load: acceptance, size limit, header checks, the decoders and the orientation reader. Each
// file is loaded twice, whole (brevane-cli decode) and reduced for the device picture's fit
// (convert, preview, the desktop tool), and the two results are checked against each other:
// both loads accept or refuse it alike, agree on the size and the orientation, and a picture
// that was reduced while decoded (BMP, PNG, GIF) is exactly the area average of the whole one.

#include "image/FileAcceptance.h"
#include "image/ImageLoader.h"
#include "image/PictureEncoder.h"
#include "image/PictureHeader.h"
#include "image/PictureSize.h"
#include "image/Resampler.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace
{
using namespace brevane;

// Larger pictures take the same code, only longer: a few bytes can claim 2^28 pixels, whose
// whole decode would cost a second and a gigabyte per input.
constexpr std::int64_t fuzzMaxPixels = std::int64_t{1} << 20;

void check (bool condition)
{
    if (!condition)
        std::abort();
}

std::int64_t littleEndian32 (const std::uint8_t* p)
{
    return static_cast<std::int32_t> (static_cast<std::uint32_t> (p[0]) | (p[1] << 8) |
                                      (p[2] << 16) | (static_cast<std::uint32_t> (p[3]) << 24));
}

bool claimsTooManyPixels (const std::uint8_t* data, std::size_t size, const juce::String& extension)
{
    if (extension == "bmp")
    {
        if (size < 26)
            return false;
        const auto width = littleEndian32 (data + 18);
        const auto height = littleEndian32 (data + 22);
        return width * (height < 0 ? -height : height) > fuzzMaxPixels;
    }
    const auto header = readPictureHeader (data, size);
    return std::int64_t{header.width} * header.height > fuzzMaxPixels ||
           header.firstImagePixels > fuzzMaxPixels;
}

bool samePixels (const juce::Image& a, const juce::Image& b)
{
    if (a.getFormat() != b.getFormat() || a.getBounds() != b.getBounds())
        return false;
    const juce::Image::BitmapData da (a, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData db (b, juce::Image::BitmapData::readOnly);
    const auto lineBytes = static_cast<std::size_t> (a.getWidth() * da.pixelStride);
    for (int y = 0; y < a.getHeight(); ++y)
        if (std::memcmp (da.getLinePointer (y), db.getLinePointer (y), lineBytes) != 0)
            return false;
    return true;
}

const juce::File& scratchFolder()
{
    struct Folder
    {
        Folder() { folder.createDirectory(); }
        ~Folder() { folder.deleteRecursively(); }
        juce::File folder = juce::File::createTempFile ("brevane-fuzz");
    };
    static const Folder scratch;
    return scratch.folder;
}

void loadAs (const std::uint8_t* data, std::size_t size, const juce::String& extension)
{
    const auto file = scratchFolder().getChildFile ("input." + extension);
    check (file.replaceWithData (data, size));
    const auto path = file.getFullPathName();
    check (isSupportedImageFile (path));

    ImageLoader whole;
    ImageLoader fitted;
    fitted.setFitSize (devicePictureSize, devicePictureSize, pictureScaleStep);
    const auto wholeOutcome = whole.loadOnCallingThread (path);
    const auto fittedOutcome = fitted.loadOnCallingThread (path);
    check (wholeOutcome == fittedOutcome);
    if (wholeOutcome != LoadOutcome::ok)
        return;

    const auto& picture = whole.image;
    check (picture.getWidth() > 0 && picture.getHeight() > 0);
    check (std::int64_t{picture.getWidth()} * picture.getHeight() <= fuzzMaxPixels);
    check (fullSizeOf (fitted.image) == juce::Point<int> (picture.getWidth(), picture.getHeight()));
    check (fitted.image.getWidth() <= picture.getWidth() &&
           fitted.image.getHeight() <= picture.getHeight());
    check (whole.orientation.rotation == fitted.orientation.rotation &&
           whole.orientation.mirrored == fitted.orientation.mirrored);

    // A JPEG is reduced in the frequency domain; everything else by averaging, exactly.
    const bool jpeg = extension != "bmp" && sniffPictureKind (data, size) == PictureKind::jpeg;
    if (!jpeg && fitted.image.getBounds() != picture.getBounds())
        check (samePixels (fitted.image, areaAveraged (picture, fitted.image.getWidth(),
                                                       fitted.image.getHeight())));

    const auto device = renderPicture (fitted.image, devicePictureSize, devicePictureSize,
                                       juce::Image::RGB, extension, fitted.orientation.rotation,
                                       fitted.orientation.mirrored, pictureScaleStep);
    check (device.getWidth() == devicePictureSize && device.getHeight() == devicePictureSize);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    for (const auto& extension : supportedExtensions())
        if (!claimsTooManyPixels (data, size, extension))
            loadAs (data, size, extension);
    return 0;
}

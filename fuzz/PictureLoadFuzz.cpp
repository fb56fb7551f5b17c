// Feeds arbitrary bytes through the tool's own load of a file, held in memory: the header checks,
// the decoders and the orientation reader, then the fitting of the device picture. The last byte of
// an input chooses the file's extension (its value modulo five, in the order of
// supportedExtensions()); the bytes before it are the file. Each file is loaded twice, whole
// (brevane-cli decode) and reduced for the device picture's fit (convert, preview, the desktop
// tool), and the two results are checked against each other: both loads accept or refuse it alike
// and for the same reason, agree on the size and the orientation, and a picture that was reduced
// while decoded (BMP, PNG, GIF) is exactly the area average of the whole one. Nothing is written to
// disk.

#include "image/acceptance/FileAcceptance.h"
#include "image/acceptance/PictureHeader.h"
#include "image/encoder/PictureEncoder.h"
#include "image/geometry/PictureSize.h"
#include "image/geometry/Resampler.h"
#include "image/load/ImageLoader.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace
{
using namespace brevane;

// Well below the tool's limit: a few bytes can claim a picture of that many pixels, and every
// path through the decoders is the same for a small picture, only shorter. A GIF's frame is still
// composed in several bands (a sixty-fourth of the limit each).
constexpr std::int64_t fuzzMaxPixels = std::int64_t{1} << 14;

// A tenth of the device picture's side: fitting, reducing while decoding (which starts at twice
// the fit) and shrinking take the same code at a hundredth of the pixels.
constexpr int fitSize = devicePictureSize / 10;

void check (bool condition)
{
    if (!condition)
        std::abort();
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
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const auto& extensions = supportedExtensions();
    const auto extension = extensions[data[size - 1] % extensions.size()];
    const auto fileSize = size - 1;

    // One pair of loaders serves every input, as one loader serves every file in the tool.
    static ImageLoader whole;
    static ImageLoader fitted;
    static const bool limited = []
    {
        whole.setPixelLimit (fuzzMaxPixels);
        fitted.setPixelLimit (fuzzMaxPixels);
        fitted.setFitSize (fitSize, fitSize, pictureScaleStep);
        return true;
    }();
    (void)limited;
    auto wholeWhy = PictureFailure::none;
    auto fittedWhy = PictureFailure::none;
    const auto wholeOutcome = whole.loadFromMemory (data, fileSize, extension, &wholeWhy);
    const auto fittedOutcome = fitted.loadFromMemory (data, fileSize, extension, &fittedWhy);
    check (wholeOutcome == fittedOutcome);
    if (wholeOutcome != LoadOutcome::ok)
    {
        check (wholeWhy == fittedWhy);
        return 0;
    }

    const auto& picture = whole.image;
    check (picture.getWidth() > 0 && picture.getHeight() > 0);
    check (std::int64_t{picture.getWidth()} * picture.getHeight() <= fuzzMaxPixels);
    check (fullSizeOf (fitted.image) == juce::Point<int> (picture.getWidth(), picture.getHeight()));
    check (fitted.image.getWidth() <= picture.getWidth() &&
           fitted.image.getHeight() <= picture.getHeight());
    check (whole.orientation.rotation == fitted.orientation.rotation &&
           whole.orientation.mirrored == fitted.orientation.mirrored);

    // A JPEG is reduced in the frequency domain; everything else by averaging, exactly.
    const bool jpeg = extension != "bmp" && sniffPictureKind (data, fileSize) == PictureKind::jpeg;
    if (!jpeg && fitted.image.getBounds() != picture.getBounds())
        check (samePixels (fitted.image, areaAveraged (picture, fitted.image.getWidth(),
                                                       fitted.image.getHeight())));

    const auto device =
        renderPicture (fitted.image, fitSize, fitSize, juce::Image::RGB, extension,
                       fitted.orientation.rotation, fitted.orientation.mirrored, pictureScaleStep);
    check (device.getWidth() == fitSize && device.getHeight() == fitSize);
    return 0;
}

/*
 * Takes one picture from its path to finished images with an ImageLoader that the caller keeps,
 * and turns the outcome into a status. Name and size are checked before the loader starts. After a
 * successful decode the picture is moved out of the loader and either handed back as it is or
 * rendered, by one of two paths that the framing chooses.
 */
#include "image/load/PictureLoad.h"

#include "image/acceptance/FileAcceptance.h"
#include "image/encoder/PictureEncoder.h"
#include "image/geometry/FramedRenderer.h"
#include "image/geometry/PictureSize.h"

#include <utility>

namespace brevane
{
namespace
{
/** The preview and the device picture of @p framing, each a size without area left empty. */
RenderedPictures renderFramedPictures (const juce::Image& source, juce::Point<int> previewSize,
                                       juce::Point<int> deviceSize, const ImageLoader& loader,
                                       const Framing& framing)
{
    const auto orientation =
        usesOrientation (loader.extension) ? loader.orientation : ImageOrientation();
    auto render = [&] (juce::Point<int> size, juce::Image::PixelFormat format)
    {
        return size.x > 0 && size.y > 0 ? renderFramed (source, orientation, framing, size, format)
                                        : juce::Image();
    };
    return {render (previewSize, juce::Image::ARGB), render (deviceSize, juce::Image::RGB)};
}
} // namespace

PictureLoadResult loadPictureFile (ImageLoader& loader, const juce::String& path,
                                   const PictureLoadRequest& request)
{
    PictureLoadResult result;
    // The name goes first: isFileSizeAcceptable is also false for an extension without a limit, so
    // a .txt file would otherwise come out as tooLarge.
    if (!isSupportedImageFile (path))
    {
        result.outcome = LoadOutcome::unsupportedFormat;
        return result;
    }
    // The limit itself still passes: a .png of 67108864 bytes goes on, one byte more is refused.
    if (!loader.isFileSizeAcceptable (path))
    {
        result.outcome = LoadOutcome::tooLarge;
        return result;
    }

    loader.setFraming (request.framing);
    if (request.beforeDecoding)
        request.beforeDecoding();
    result.outcome = request.onCallingThread ? loader.loadOnCallingThread (path, &result.failure)
                                             : loader.load (path, &result.failure);
    if (result.outcome != LoadOutcome::ok)
        return result;

    result.orientation = loader.orientation;
    // Read before the exchanges below, which leave loader.image empty.
    result.endedEarly = endedEarly (loader.image);
    if (request.decodedPicture)
    {
        result.picture = std::exchange (loader.image, {});
        return result;
    }

    const auto deviceSize = request.devicePicture
                                ? juce::Point<int> (devicePictureSize, devicePictureSize)
                                : juce::Point<int>();
    // The exchanged picture is a temporary that ends with this statement, so its pixels need not
    // outlive the rendering. Only image is emptied; extension and orientation are still read from
    // the loader.
    const auto pictures =
        request.framing.isDefault()
            ? renderPreviewAndDevicePicture (std::exchange (loader.image, {}), request.previewSize,
                                             deviceSize, loader.extension,
                                             loader.orientation.rotation,
                                             loader.orientation.mirrored, pictureScaleStep)
            : renderFramedPictures (std::exchange (loader.image, {}), request.previewSize,
                                    deviceSize, loader, request.framing);
    result.preview = pictures.preview;
    result.devicePicture = pictures.device;
    return result;
}

std::optional<StatusId> statusOf (LoadOutcome outcome) noexcept
{
    // No default case, so that a compiler can warn when LoadOutcome gains a value without a status
    // here.
    switch (outcome)
    {
        case LoadOutcome::ok:
            break;
        case LoadOutcome::unsupportedFormat:
            return StatusId::unsupportedFormat;
        case LoadOutcome::tooLarge:
            return StatusId::fileTooLarge;
        case LoadOutcome::openFailed:
            return StatusId::openFailed;
    }
    return std::nullopt;
}

} // namespace brevane

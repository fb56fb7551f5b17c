#include "image/ScaledJpegDecoder.h"

#include "image/FitGeometry.h"
#include "image/PictureSize.h"
#include "image/Resampler.h"
#include "image/Wic.h"

namespace brevane
{
namespace
{
// The imaging component's interface for decoding at reduced scale. Windows has it (its JPEG
// decoder scales by 1/2, 1/4 and 1/8 in the DCT domain); MinGW's headers do not declare it, and
// Wine 8 does not implement it. Declared as the system defines it.
const IID iidBitmapSourceTransform = {
    0x3b16811b, 0x6a43, 0x4ec9, {0xb7, 0x13, 0x3d, 0x5a, 0x0c, 0x13, 0xb9, 0x40}};

// A COM interface: its objects go by Release, never by delete.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
struct BitmapSourceTransform : public IUnknown
{
    virtual HRESULT STDMETHODCALLTYPE CopyPixels (const WICRect* rect, UINT width, UINT height,
                                                  WICPixelFormatGUID* format,
                                                  WICBitmapTransformOptions transform, UINT stride,
                                                  UINT bufferSize, BYTE* buffer) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetClosestSize (UINT* width, UINT* height) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetClosestPixelFormat (WICPixelFormatGUID* format) = 0;
    virtual HRESULT STDMETHODCALLTYPE DoesSupportTransform (WICBitmapTransformOptions transform,
                                                            BOOL* supported) = 0;
};
#pragma GCC diagnostic pop

/** The picture at @p width x @p height, decoded in the DCT domain; empty when the frame cannot
    give exactly that size in 24-bit colour. */
juce::Image decodeScaled (IWICBitmapFrameDecode& frame, int width, int height)
{
    wic::ComPtr<BitmapSourceTransform> transform;
    frame.QueryInterface (iidBitmapSourceTransform, reinterpret_cast<void**> (transform.put()));
    if (!transform)
        return {};

    auto closestWidth = static_cast<UINT> (width);
    auto closestHeight = static_cast<UINT> (height);
    WICPixelFormatGUID format = GUID_WICPixelFormat24bppBGR;
    if (FAILED (transform->GetClosestSize (&closestWidth, &closestHeight)) ||
        closestWidth != static_cast<UINT> (width) || closestHeight != static_cast<UINT> (height) ||
        FAILED (transform->GetClosestPixelFormat (&format)) ||
        !IsEqualGUID (format, GUID_WICPixelFormat24bppBGR))
        return {};

    juce::Image picture (juce::Image::RGB, width, height, false);
    const juce::Image::BitmapData pixels (picture, juce::Image::BitmapData::writeOnly);
    const auto bufferSize =
        static_cast<std::uint64_t> (pixels.lineStride) * static_cast<std::uint64_t> (height);
    if (pixels.pixelStride != 3 || bufferSize > 0xffffffffu ||
        FAILED (transform->CopyPixels (
            nullptr, closestWidth, closestHeight, &format, WICBitmapTransformRotate0,
            static_cast<UINT> (pixels.lineStride), static_cast<UINT> (bufferSize), pixels.data)))
        return {};
    return picture;
}

} // namespace

juce::Image decodeJpeg (juce::InputStream& stream, int fitWidth, int fitHeight, float scaleStep)
{
    // The imaging component decodes from memory; a JPEG file is at most 100 MiB.
    juce::MemoryBlock bytes;
    stream.readIntoMemoryBlock (bytes);
    const auto* data = static_cast<const std::uint8_t*> (bytes.getData());
    const auto size = bytes.getSize();

    const wic::ScopedCom com;
    auto factory = wic::makeFactory();
    if (!factory)
        return {};
    auto decoder = wic::decoderFor (*factory.get(), data, size);
    auto frame = decoder ? wic::firstFrame (*decoder.get()) : wic::ComPtr<IWICBitmapFrameDecode>();
    UINT frameWidth = 0, frameHeight = 0;
    if (!frame || FAILED (frame->GetSize (&frameWidth, &frameHeight)) || frameWidth == 0 ||
        frameHeight == 0 || frameWidth > 0xffff || frameHeight > 0xffff)
        return {};
    const int width = static_cast<int> (frameWidth);
    const int height = static_cast<int> (frameHeight);

    const int eighths = fitWidth > 0 && fitHeight > 0
                            ? jpegScaleEighthsFor (width, height, fitWidth, fitHeight, scaleStep)
                            : 8;
    if (eighths == 8)
        return wic::RowReader (*factory.get(), *frame.get(), false).readPicture();

    // The size a decoder at M/8 gives, which the shrink steps after it expect.
    const int scaledWidth = (width * eighths + 7) / 8;
    const int scaledHeight = (height * eighths + 7) / 8;
    auto picture = decodeScaled (*frame.get(), scaledWidth, scaledHeight);
    if (!picture.isValid())
    {
        // Where the decoder cannot scale (Wine; scales other than 1/2, 1/4 and 1/8), the whole
        // picture is averaged down to that size, which is what scaling in the DCT domain comes
        // close to.
        const auto whole = wic::RowReader (*factory.get(), *frame.get(), false).readPicture();
        if (!whole.isValid())
            return {};
        picture = areaAveraged (whole, scaledWidth, scaledHeight);
    }
    if (picture.isValid())
        setFullSize (picture, {width, height});
    return picture;
}

} // namespace brevane

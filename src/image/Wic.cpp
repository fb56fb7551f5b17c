#include "image/Wic.h"

#include <shlwapi.h>

#include <limits>
#include <vector>

namespace brevane::wic
{

ScopedCom::ScopedCom() noexcept
{
    const auto result = CoInitializeEx (nullptr, COINIT_MULTITHREADED);
    initialised = SUCCEEDED (result); // RPC_E_CHANGED_MODE: the thread has its apartment already
}

ScopedCom::~ScopedCom()
{
    if (initialised)
        CoUninitialize();
}

ComPtr<IWICImagingFactory> makeFactory()
{
    ComPtr<IWICImagingFactory> factory;
    CoCreateInstance (CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                      IID_IWICImagingFactory, reinterpret_cast<void**> (factory.put()));
    return factory;
}

ComPtr<IWICBitmapDecoder> decoderFor (IWICImagingFactory& factory, const std::uint8_t* data,
                                      std::size_t size)
{
    ComPtr<IWICBitmapDecoder> decoder;
    if (data == nullptr || size == 0 || size > std::numeric_limits<DWORD>::max())
        return decoder;

    ComPtr<IWICStream> stream;
    if (FAILED (factory.CreateStream (stream.put())) ||
        FAILED (stream->InitializeFromMemory (const_cast<BYTE*> (data), static_cast<DWORD> (size))))
        return decoder;

    if (FAILED (factory.CreateDecoderFromStream (stream.get(), nullptr,
                                                 WICDecodeMetadataCacheOnDemand, decoder.put())))
        decoder.reset();
    return decoder;
}

ComPtr<IWICBitmapFrameDecode> firstFrame (IWICBitmapDecoder& decoder)
{
    ComPtr<IWICBitmapFrameDecode> frame;
    UINT count = 0;
    if (FAILED (decoder.GetFrameCount (&count)) || count == 0 ||
        FAILED (decoder.GetFrame (0, frame.put())))
        frame.reset();
    return frame;
}

ComPtr<IWICBitmapSource> converted (IWICImagingFactory& factory, IWICBitmapSource& source,
                                    REFWICPixelFormatGUID format)
{
    ComPtr<IWICBitmapSource> result;
    WICPixelFormatGUID own{};
    if (SUCCEEDED (source.GetPixelFormat (&own)) && IsEqualGUID (own, format))
    {
        source.AddRef();
        *result.put() = &source;
        return result;
    }

    ComPtr<IWICFormatConverter> converter;
    if (SUCCEEDED (factory.CreateFormatConverter (converter.put())) &&
        SUCCEEDED (converter->Initialize (&source, format, WICBitmapDitherTypeNone, nullptr, 0.0,
                                          WICBitmapPaletteTypeCustom)))
        result = converter.as<IWICBitmapSource> (IID_IWICBitmapSource);
    return result;
}

bool copyRows (IWICBitmapSource& source, int width, int firstRow, int rowCount, int bytesPerPixel,
               std::uint8_t* out, int stride)
{
    if (width <= 0 || rowCount <= 0 || stride < width * bytesPerPixel)
        return false;
    const WICRect rect{0, firstRow, width, rowCount};
    const auto bufferSize =
        static_cast<std::uint64_t> (stride) * static_cast<std::uint64_t> (rowCount - 1) +
        static_cast<std::uint64_t> (width) * static_cast<std::uint64_t> (bytesPerPixel);
    if (bufferSize > std::numeric_limits<UINT>::max())
        return false;
    return SUCCEEDED (
        source.CopyPixels (&rect, static_cast<UINT> (stride), static_cast<UINT> (bufferSize), out));
}

namespace
{
/** The bytes of a memory stream, appended to @p out. */
bool appendStreamBytes (IStream& stream, juce::OutputStream& out)
{
    STATSTG status{};
    if (FAILED (stream.Stat (&status, STATFLAG_NONAME)))
        return false;
    const LARGE_INTEGER start{};
    if (FAILED (stream.Seek (start, STREAM_SEEK_SET, nullptr)))
        return false;

    std::vector<char> buffer (65536);
    auto left = status.cbSize.QuadPart;
    while (left > 0)
    {
        ULONG read = 0;
        const auto want = static_cast<ULONG> (std::min<ULONGLONG> (left, buffer.size()));
        if (FAILED (stream.Read (buffer.data(), want, &read)) || read == 0)
            return false;
        if (!out.write (buffer.data(), read))
            return false;
        left -= read;
    }
    return true;
}

void setJpegQuality (IPropertyBag2& options, float quality)
{
    PROPBAG2 option{};
    option.pstrName = const_cast<LPOLESTR> (L"ImageQuality");
    VARIANT value;
    VariantInit (&value);
    value.vt = VT_R4;
    value.fltVal = quality;
    options.Write (1, &option, &value);
}
} // namespace

bool encodePicture (const juce::Image& image, REFGUID container, float jpegQuality,
                    juce::OutputStream& out)
{
    const int width = image.getWidth();
    const int height = image.getHeight();
    if (width <= 0 || height <= 0)
        return false;

    const ScopedCom com;
    auto factory = makeFactory();
    ComPtr<IStream> memory;
    *memory.put() = SHCreateMemStream (nullptr, 0);
    ComPtr<IWICBitmapEncoder> encoder;
    if (!factory || !memory ||
        FAILED (factory->CreateEncoder (container, nullptr, encoder.put())) ||
        FAILED (encoder->Initialize (memory.get(), WICBitmapEncoderNoCache)))
        return false;

    ComPtr<IWICBitmapFrameEncode> frame;
    ComPtr<IPropertyBag2> options;
    if (FAILED (encoder->CreateNewFrame (frame.put(), options.put())))
        return false;
    const bool jpeg = IsEqualGUID (container, GUID_ContainerFormatJpeg);
    if (jpeg && options)
        setJpegQuality (*options.get(), juce::jlimit (0.0f, 1.0f, jpegQuality));
    if (FAILED (frame->Initialize (options.get())) ||
        FAILED (frame->SetSize (static_cast<UINT> (width), static_cast<UINT> (height))))
        return false;

    const bool alpha = image.hasAlphaChannel() && !jpeg;
    WICPixelFormatGUID format = alpha ? GUID_WICPixelFormat32bppBGRA : GUID_WICPixelFormat24bppBGR;
    if (FAILED (frame->SetPixelFormat (&format)) ||
        !IsEqualGUID (format, alpha ? GUID_WICPixelFormat32bppBGRA : GUID_WICPixelFormat24bppBGR))
        return false;

    // Blue, green, red (and straight alpha) in memory, one row at a time.
    const int pixelBytes = alpha ? 4 : 3;
    const auto stride = static_cast<UINT> (width * pixelBytes);
    std::vector<BYTE> row (stride);
    const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readOnly);
    for (int y = 0; y < height; ++y)
    {
        auto* at = row.data();
        for (int x = 0; x < width; ++x, at += pixelBytes)
        {
            const auto colour = pixels.getPixelColour (x, y); // unpremultiplied
            at[0] = colour.getBlue();
            at[1] = colour.getGreen();
            at[2] = colour.getRed();
            if (alpha)
                at[3] = colour.getAlpha();
        }
        if (FAILED (frame->WritePixels (1, stride, stride, row.data())))
            return false;
    }
    if (FAILED (frame->Commit()) || FAILED (encoder->Commit()))
        return false;
    return appendStreamBytes (*memory.get(), out);
}

juce::Image decodeWhole (const std::uint8_t* data, std::size_t size, bool withAlpha)
{
    const ScopedCom com;
    auto factory = makeFactory();
    if (!factory)
        return {};
    auto decoder = decoderFor (*factory.get(), data, size);
    auto frame = decoder ? firstFrame (*decoder.get()) : ComPtr<IWICBitmapFrameDecode>();
    UINT width = 0, height = 0;
    if (!frame || FAILED (frame->GetSize (&width, &height)) || width == 0 || height == 0 ||
        width > 0x7fffffff || height > 0x7fffffff)
        return {};

    auto source =
        converted (*factory.get(), *frame.get(),
                   withAlpha ? GUID_WICPixelFormat32bppBGRA : GUID_WICPixelFormat24bppBGR);
    if (!source)
        return {};

    juce::Image picture (withAlpha ? juce::Image::ARGB : juce::Image::RGB, static_cast<int> (width),
                         static_cast<int> (height), false);
    const juce::Image::BitmapData pixels (picture, juce::Image::BitmapData::writeOnly);
    const int pixelBytes = withAlpha ? 4 : 3;
    if (pixels.pixelStride != pixelBytes ||
        !copyRows (*source.get(), pixels.width, 0, pixels.height, pixelBytes, pixels.data,
                   pixels.lineStride))
        return {};

    if (withAlpha)
        for (int y = 0; y < pixels.height; ++y)
        {
            auto* pixel = reinterpret_cast<juce::PixelARGB*> (pixels.getLinePointer (y));
            for (int x = 0; x < pixels.width; ++x)
                pixel[x].premultiply(); // the framework keeps alpha premultiplied
        }
    return picture;
}

} // namespace brevane::wic

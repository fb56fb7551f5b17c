/*
 * Decodes and encodes pictures through the Windows Imaging Component, moving pixels between its
 * buffers and the framework's images. Decoding goes from factory to decoder to first frame to
 * RowReader, which has the frame converted to 32-bit straight BGRA and repacks its rows; encoding
 * packs rows itself, lets the encoder fill a memory stream and then copies that stream to the
 * output. Failures travel as empty pointers, empty pictures or false, so a stage is tested before
 * the next one uses it. COM must be ready on the thread before the factory is made and until the
 * last object is released.
 */
#include "image/Wic.h"

#include <shlwapi.h>

#include <cstring>
#include <limits>
#include <vector>

namespace brevane::wic
{

ScopedCom::ScopedCom() noexcept
{
    // S_FALSE, for a thread already initialised in this mode, counts as success too and needs its
    // own CoUninitialize.
    const auto result = CoInitializeEx (nullptr, COINIT_MULTITHREADED);
    initialised = SUCCEEDED (result); // RPC_E_CHANGED_MODE: the thread has its apartment already
}

ScopedCom::~ScopedCom()
{
    // Balances only a start that succeeded; an extra call would undo an initialisation that
    // belongs to other code on the thread.
    if (initialised)
        CoUninitialize();
}

ComPtr<IWICImagingFactory> makeFactory()
{
    ComPtr<IWICImagingFactory> factory;
    // The result code can be dropped: on failure the pointer stays null, which is what callers
    // test.
    CoCreateInstance (CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                      IID_IWICImagingFactory, reinterpret_cast<void**> (factory.put()));
    return factory;
}

ComPtr<IWICBitmapDecoder> decoderFor (IWICImagingFactory& factory, const std::uint8_t* data,
                                      std::size_t size)
{
    ComPtr<IWICBitmapDecoder> decoder;
    // InitializeFromMemory takes its length as a DWORD, so a larger size would be cut by the cast
    // below.
    if (data == nullptr || size == 0 || size > std::numeric_limits<DWORD>::max())
        return decoder;

    // The stream reads the caller's bytes in place, without a copy. The decoder keeps its own
    // reference to the stream, so this one may go at return.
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

RowReader::RowReader (IWICImagingFactory& factory, IWICBitmapSource& frame, bool withAlpha)
    : alpha (withAlpha)
{
    // Every pixel format converts to this one, straight alpha included; the framework's layouts
    // are made from it here, rather than by the system's conversions to them, which leave out
    // formats (grey, palettes, 16 bits per channel) or premultiply otherwise.
    ComPtr<IWICFormatConverter> converter;
    // An early return leaves straight empty, perhaps with width and height already set, so the
    // reading methods test straight first.
    if (FAILED (frame.GetSize (&width, &height)) ||
        FAILED (factory.CreateFormatConverter (converter.put())) ||
        FAILED (converter->Initialize (&frame, GUID_WICPixelFormat32bppBGRA,
                                       WICBitmapDitherTypeNone, nullptr, 0.0,
                                       WICBitmapPaletteTypeCustom)))
        return;
    // The new reference keeps the converter alive after the local pointer goes, and the converter
    // in turn holds the frame.
    straight = converter.as<IWICBitmapSource> (IID_IWICBitmapSource);
}

bool RowReader::read (int first, int count, std::uint8_t* out, int stride)
{
    // With a height of 10, first 8 and count 2 reach exactly 10 and pass; count 3 reaches 11 and
    // is refused.
    if (!straight || first < 0 || count <= 0 || static_cast<UINT> (first + count) > height)
        return false;
    const auto rowBytes = static_cast<std::size_t> (width) * 4;
    // The band is a member so that later calls can reuse its memory. For a width of 100 and 16
    // rows it holds 400 * 16 = 6400 bytes.
    band.resize (rowBytes * static_cast<std::size_t> (count));
    const WICRect rect{0, first, static_cast<INT> (width), count};
    if (band.size() > std::numeric_limits<UINT>::max() ||
        FAILED (straight->CopyPixels (&rect, static_cast<UINT> (rowBytes),
                                      static_cast<UINT> (band.size()), band.data())))
        return false;

    for (int y = 0; y < count; ++y)
    {
        const auto* in = band.data() + rowBytes * static_cast<std::size_t> (y);
        // The band is tightly packed while the target rows are stride bytes apart, so the two
        // offsets are worked out separately.
        auto* row = out + static_cast<std::ptrdiff_t> (stride) * y;
        for (UINT x = 0; x < width; ++x, in += 4)
        {
            if (alpha)
            {
                // The source bytes run blue, green, red, alpha, hence the reversed indices.
                // Premultiplying comes after all four are set, since it scales the colours by the
                // alpha.
                juce::PixelARGB pixel;
                pixel.setARGB (in[3], in[2], in[1], in[0]);
                pixel.premultiply();
                std::memcpy (row + 4 * x, &pixel, 4);
            }
            else
            {
                // The source alpha is ignored here: colours are kept as stored, not blended with a
                // background.
                auto* rgb = reinterpret_cast<juce::PixelRGB*> (row + 3 * x);
                rgb->setARGB (0xff, in[2], in[1], in[0]);
            }
        }
    }
    return true;
}

juce::Image RowReader::readPicture()
{
    if (!straight || width == 0 || height == 0 || width > 0x7fffffff || height > 0x7fffffff)
        return {};
    // The pixels start uncleared because read fills every row; if it fails, the picture is
    // dropped.
    juce::Image picture (alpha ? juce::Image::ARGB : juce::Image::RGB, static_cast<int> (width),
                         static_cast<int> (height), false);
    const juce::Image::BitmapData pixels (picture, juce::Image::BitmapData::writeOnly);
    // read writes a fixed 3 or 4 bytes per pixel, so an image with any other spacing cannot be
    // filled by it.
    if (pixels.pixelStride != (alpha ? 4 : 3) ||
        !read (0, pixels.height, pixels.data, pixels.lineStride))
        return {};
    return picture;
}

namespace
{
/** The bytes of a memory stream, appended to @p out. */
bool appendStreamBytes (IStream& stream, juce::OutputStream& out)
{
    // STATFLAG_NONAME leaves out the stream's name, which would otherwise be allocated for the
    // caller to free.
    STATSTG status{};
    if (FAILED (stream.Stat (&status, STATFLAG_NONAME)))
        return false;
    // Writing has moved the stream's position, so reading must first go back to the start.
    const LARGE_INTEGER start{};
    if (FAILED (stream.Seek (start, STREAM_SEEK_SET, nullptr)))
        return false;

    std::vector<char> buffer (65536);
    auto left = status.cbSize.QuadPart;
    // Copies in parts of at most 65536 bytes: 150000 bytes go as 65536, 65536 and 18928. A read of
    // 0 bytes with some still left is a failure, as the loop would otherwise never end.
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

// Has to run between CreateNewFrame, which supplies the options, and the frame's Initialize, which
// takes them.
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

    // Declared before the COM pointers, so it is destroyed after they have released their objects.
    const ScopedCom com;
    auto factory = makeFactory();
    // The file is built in memory first, so an encoding failure leaves the output untouched.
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
    // Other containers keep their default options. Out-of-range qualities are clamped: 1.4 becomes
    // 1.0.
    if (jpeg && options)
        setJpegQuality (*options.get(), juce::jlimit (0.0f, 1.0f, jpegQuality));
    if (FAILED (frame->Initialize (options.get())) ||
        FAILED (frame->SetSize (static_cast<UINT> (width), static_cast<UINT> (height))))
        return false;

    const bool alpha = image.hasAlphaChannel() && !jpeg;
    WICPixelFormatGUID format = alpha ? GUID_WICPixelFormat32bppBGRA : GUID_WICPixelFormat24bppBGR;
    // SetPixelFormat may replace the format with the nearest one the encoder supports. The rows
    // below are packed for the requested layout, so a substitute is refused.
    if (FAILED (frame->SetPixelFormat (&format)) ||
        !IsEqualGUID (format, alpha ? GUID_WICPixelFormat32bppBGRA : GUID_WICPixelFormat24bppBGR))
        return false;

    // Blue, green, red (and straight alpha) in memory, one row at a time.
    const int pixelBytes = alpha ? 4 : 3;
    // Rows are packed without padding: a width of 5 gives 15 bytes, or 20 with alpha.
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
        // Each call continues below the rows already written, so they must go from top to bottom.
        if (FAILED (frame->WritePixels (1, stride, stride, row.data())))
            return false;
    }
    // The frame is committed before the encoder; the stream holds a complete file only after both.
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
    if (!frame)
        return {};
    // The pixels are copied into the picture before the COM objects go, so it needs neither them
    // nor the data afterwards.
    return RowReader (*factory.get(), *frame.get(), withAlpha).readPicture();
}

} // namespace brevane::wic

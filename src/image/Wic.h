#pragma once

// The Windows Imaging Component, as the Windows build decodes and encodes pictures with it.
// Windows only.

#include <windows.h>
// After windows.h, which it needs.
#include <wincodec.h>

#include <juce_graphics/juce_graphics.h>

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace brevane::wic
{

/** Owns one reference to a COM object. */
template <typename Interface>
class ComPtr final
{
public:
    ComPtr() = default;
    ~ComPtr() { reset(); }
    ComPtr (ComPtr&& other) noexcept
        : object (std::exchange (other.object, nullptr))
    {
    }
    ComPtr& operator= (ComPtr&& other) noexcept
    {
        if (this != &other)
        {
            reset();
            object = std::exchange (other.object, nullptr);
        }
        return *this;
    }
    ComPtr (const ComPtr&) = delete;
    ComPtr& operator= (const ComPtr&) = delete;

    Interface* get() const noexcept { return object; }
    Interface* operator->() const noexcept { return object; }
    explicit operator bool() const noexcept { return object != nullptr; }

    /** Where a creating call puts its new reference; drops the one held. */
    Interface** put() noexcept
    {
        reset();
        return &object;
    }

    void reset() noexcept
    {
        if (object != nullptr)
            std::exchange (object, nullptr)->Release();
    }

    /** The same object through another of its interfaces; empty when it has none. */
    template <typename Other>
    ComPtr<Other> as (REFIID id) const noexcept
    {
        ComPtr<Other> other;
        if (object != nullptr)
            object->QueryInterface (id, reinterpret_cast<void**> (other.put()));
        return other;
    }

private:
    Interface* object = nullptr;
};

/** COM ready on the calling thread while it lives. A thread that the framework has made a
    single-threaded apartment already keeps it: the imaging objects work in either. */
class ScopedCom final
{
public:
    ScopedCom() noexcept;
    ~ScopedCom();

    ScopedCom (const ScopedCom&) = delete;
    ScopedCom& operator= (const ScopedCom&) = delete;

private:
    bool initialised = false;
};

/** The imaging factory, or empty when the system has none. Needs a ScopedCom. */
ComPtr<IWICImagingFactory> makeFactory();

/** A decoder of the picture file held in @p data (which must outlive it), chosen by content;
    empty when no codec takes the bytes. */
ComPtr<IWICBitmapDecoder> decoderFor (IWICImagingFactory& factory, const std::uint8_t* data,
                                      std::size_t size);

/** The first frame of @p decoder; empty when there is none. */
ComPtr<IWICBitmapFrameDecode> firstFrame (IWICBitmapDecoder& decoder);

/** Reads the rows of a decoded frame in the framework's pixel layouts: blue, green and red, and
    for a picture with alpha a fourth byte, with the colours premultiplied by it as the
    framework's own readers premultiply them. */
class RowReader final
{
public:
    /** Reads @p frame, whatever its pixel format, for a picture with or without @p alpha. */
    RowReader (IWICImagingFactory& factory, IWICBitmapSource& frame, bool alpha);

    /** False when the system cannot convert the frame's pixels. */
    bool isReady() const noexcept { return static_cast<bool> (straight); }

    /** Reads @p count rows from row @p first into @p out, 3 bytes per pixel, or 4 with alpha,
        rows @p stride bytes apart. False when the decoder fails. */
    bool read (int first, int count, std::uint8_t* out, int stride);

    /** The whole frame as a framework picture (RGB, or premultiplied ARGB with alpha); empty
        when the decoder fails. */
    juce::Image readPicture();

private:
    ComPtr<IWICBitmapSource> straight; // 32-bit blue, green, red, straight alpha
    UINT width = 0;
    UINT height = 0;
    bool alpha;
    std::vector<std::uint8_t> band;
};

/** Writes @p image to @p out as a file of the container @p container (PNG or JPEG): RGB pictures
    as 24-bit colour, pictures with alpha as 32-bit straight (not premultiplied) alpha. A JPEG
    takes @p jpegQuality (0 to 1) as its quality. Returns false when nothing whole was written. */
bool encodePicture (const juce::Image& image, REFGUID container, float jpegQuality,
                    juce::OutputStream& out);

/** Decodes the first frame of @p data as the framework's image readers do: RGB without alpha,
    premultiplied ARGB when the file has alpha (@p withAlpha). Empty when it cannot. */
juce::Image decodeWhole (const std::uint8_t* data, std::size_t size, bool withAlpha);

} // namespace brevane::wic

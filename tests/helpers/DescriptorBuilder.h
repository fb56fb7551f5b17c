#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

namespace brevane::test
{

/** Writes HID report descriptors item by item, independently of the library's parser. */
class DescriptorBuilder
{
public:
    using Bytes = std::vector<std::uint8_t>;

    /** A short item: @p prefix (tag and type) with the smallest size that holds @p value. */
    DescriptorBuilder& item (std::uint8_t prefix, std::uint32_t value)
    {
        const int size = value <= 0xFF ? 1 : value <= 0xFFFF ? 2 : 4;
        bytes.push_back (static_cast<std::uint8_t> (prefix | (size == 4 ? 3 : size)));
        for (int i = 0; i < size; ++i)
            bytes.push_back (static_cast<std::uint8_t> (value >> (8 * i)));
        return *this;
    }

    /** A short item with no data. */
    DescriptorBuilder& bare (std::uint8_t prefix)
    {
        bytes.push_back (prefix);
        return *this;
    }

    DescriptorBuilder& usagePage (std::uint32_t page) { return item (0x04, page); }
    DescriptorBuilder& usage (std::uint32_t usage) { return item (0x08, usage); }
    /** A Usage of four bytes: page in the high half. */
    DescriptorBuilder& extendedUsage (std::uint16_t page, std::uint16_t usage)
    {
        bytes.push_back (0x0B);
        for (int i = 0; i < 2; ++i)
            bytes.push_back (static_cast<std::uint8_t> (usage >> (8 * i)));
        for (int i = 0; i < 2; ++i)
            bytes.push_back (static_cast<std::uint8_t> (page >> (8 * i)));
        return *this;
    }
    DescriptorBuilder& application() { return item (0xA0, 1); }
    DescriptorBuilder& endCollection() { return bare (0xC0); }
    DescriptorBuilder& reportId (std::uint32_t id) { return item (0x84, id); }
    DescriptorBuilder& reportSize (std::uint32_t bits) { return item (0x74, bits); }
    DescriptorBuilder& reportCount (std::uint32_t count) { return item (0x94, count); }
    DescriptorBuilder& input() { return item (0x80, 2); }
    DescriptorBuilder& output() { return item (0x90, 2); }
    DescriptorBuilder& feature() { return item (0xB0, 2); }
    DescriptorBuilder& push() { return bare (0xA4); }
    DescriptorBuilder& pop() { return bare (0xB4); }

    /** A long item (prefix 0xFE) with @p size bytes of data. */
    DescriptorBuilder& longItem (std::uint8_t size)
    {
        bytes.push_back (0xFE);
        bytes.push_back (size);
        bytes.push_back (0x10);
        bytes.insert (bytes.end(), size, 0xAB);
        return *this;
    }

    /** Input and output reports of @p inBytes and @p outBytes (0: none) in one report. */
    DescriptorBuilder& reports (std::uint32_t inBytes, std::uint32_t outBytes)
    {
        reportSize (8);
        if (inBytes > 0)
            usage (1).reportCount (inBytes).input();
        if (outBytes > 0)
            usage (2).reportCount (outBytes).output();
        return *this;
    }

    Bytes build() const { return bytes; }

    /** A vendor-page device (ff00:0001) with unnumbered reports of these sizes. */
    static Bytes unnumbered (std::uint32_t inBytes, std::uint32_t outBytes)
    {
        DescriptorBuilder d;
        d.usagePage (0xFF00).usage (1).application().reports (inBytes, outBytes).endCollection();
        return d.build();
    }

    struct Numbered
    {
        std::uint8_t id;
        std::uint32_t inBytes;
        std::uint32_t outBytes;
    };

    /** A vendor-page device (ff00:0001) with numbered reports. */
    static Bytes numbered (std::initializer_list<Numbered> reportsById)
    {
        DescriptorBuilder d;
        d.usagePage (0xFF00).usage (1).application();
        for (const auto& r : reportsById)
            d.reportId (r.id).reports (r.inBytes, r.outBytes);
        d.endCollection();
        return d.build();
    }

private:
    Bytes bytes;
};

} // namespace brevane::test

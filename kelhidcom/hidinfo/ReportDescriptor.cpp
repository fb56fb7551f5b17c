/*
 * Walks a HID report descriptor item by item and adds up how many input, output and feature bits
 * belong to each report ID. Global items change a running state, and a main item turns the state
 * of that moment into bits for the current ID. Damage sets a flag on the result rather than
 * discarding it, so callers must look at truncated and malformed before relying on the sizes.
 */
#include "hidinfo/ReportDescriptor.h"

#include <algorithm>

namespace brevane::kelhidcom
{
namespace
{
// Item prefixes (tag and type, size bits cleared).
constexpr std::uint8_t inputItem = 0x80;
constexpr std::uint8_t outputItem = 0x90;
constexpr std::uint8_t featureItem = 0xB0;
constexpr std::uint8_t collectionItem = 0xA0;
constexpr std::uint8_t endCollectionItem = 0xC0;
constexpr std::uint8_t usagePageItem = 0x04;
constexpr std::uint8_t reportSizeItem = 0x74;
constexpr std::uint8_t reportIdItem = 0x84;
constexpr std::uint8_t reportCountItem = 0x94;
constexpr std::uint8_t pushItem = 0xA4;
constexpr std::uint8_t popItem = 0xB4;
constexpr std::uint8_t usageItem = 0x08;
// Compared with the whole prefix byte, before the size bits are masked off; masking would turn
// 0xFE into 0xFC.
constexpr std::uint8_t longItemPrefix = 0xFE;

// A report longer than this is no report the library could use; the cap keeps the sums far
// from overflowing however many main items a descriptor repeats.
constexpr std::uint64_t maxReportBits = std::uint64_t{1} << 32;
// Bounds the memory that repeated Push items can take: the 33rd open Push is not stored and marks
// the descriptor malformed.
constexpr std::size_t maxPushDepth = 32;

// The values that stay in force from one main item to the next. Push and Pop save and restore them
// as a whole, report ID included.
struct Globals
{
    std::uint32_t usagePage = 0;
    std::uint32_t reportSize = 0;
    std::uint32_t reportCount = 0;
    std::uint8_t reportId = 0;
};
} // namespace

// The pointer leads into reports, so it lasts only until that vector is changed or destroyed.
const ReportSizes* ReportDescriptor::report (std::uint8_t id) const noexcept
{
    const auto found = std::find_if (reports.begin(), reports.end(),
                                     [id] (const ReportSizes& r) { return r.id == id; });
    return found != reports.end() ? &*found : nullptr;
}

std::size_t ReportDescriptor::largestInputBytes() const noexcept
{
    std::uint64_t largest = 0;
    for (const auto& r : reports)
        largest = std::max (largest, ReportSizes::bytes (r.inputBits));
    return static_cast<std::size_t> (largest) + (numbered ? 1 : 0);
}

ReportDescriptor parseReportDescriptor (const std::uint8_t* data, std::size_t size)
{
    ReportDescriptor result;
    if (data == nullptr)
        return result;

    Globals globals;
    std::vector<Globals> stack;
    bool haveUsage = false;    // a Usage since the last main item
    std::uint32_t usage = 0;   // the first of them
    bool usageHasPage = false; // a four-byte Usage carries its page in the high half
    int depth = 0;

    // The reference is good until the next push_back, which may move the vector's elements; it is
    // therefore fetched anew for each main item.
    auto sizesFor = [&result] (std::uint8_t id) -> ReportSizes&
    {
        for (auto& r : result.reports)
            if (r.id == id)
                return r;
        result.reports.push_back ({id});
        return result.reports.back();
    };
    // Caps both the addend and the sum at 2^32, so the addition stays within 2^33 and cannot wrap.
    auto add = [] (std::uint64_t& bits, std::uint64_t more)
    { bits = std::min (maxReportBits, bits + std::min (more, maxReportBits)); };

    std::size_t i = 0;
    while (i < size)
    {
        const std::uint8_t prefix = data[i];
        // The length test checks for three header bytes first, so data[i + 1] is inside the buffer
        // when it is read. Subtracting from size cannot wrap, because i is below size here.
        if (prefix == longItemPrefix)
        {
            // Long items carry nothing the library uses; they are skipped whole.
            if (size - i < 3 || size - i - 3 < data[i + 1])
            {
                result.truncated = true;
                break;
            }
            i += 3 + static_cast<std::size_t> (data[i + 1]);
            continue;
        }

        // The two low bits give the data length, where 3 stands for four bytes: prefix 0x75 has
        // one data byte, 0x27 has four.
        const std::size_t dataSize = (prefix & 3) == 3 ? 4 : (prefix & 3);
        if (size - i - 1 < dataSize)
        {
            result.truncated = true;
            break;
        }
        std::uint32_t value = 0;
        // Data is little-endian: the bytes FF 00 give 0x00FF, that is 255.
        for (std::size_t b = 0; b < dataSize; ++b)
            value |= static_cast<std::uint32_t> (data[i + 1 + b]) << (8 * b);
        // Moves on before the switch, so each case can simply break.
        i += 1 + dataSize;

        const std::uint8_t item = prefix & 0xFC;
        switch (item)
        {
            case inputItem:
            case outputItem:
            case featureItem:
            {
                auto& sizes = sizesFor (globals.reportId);
                // Widened before multiplying, as the product of two 32-bit values needs 64 bits. A
                // size of 8 and a count of 63 give 504 bits, which bytes() turns into 63.
                const auto bits = std::uint64_t{globals.reportSize} * globals.reportCount;
                add (item == inputItem    ? sizes.inputBits
                     : item == outputItem ? sizes.outputBits
                                          : sizes.featureBits,
                     bits);
                haveUsage = false;
                break;
            }
            case collectionItem:
                if (depth == 0 && !result.topUsage && haveUsage)
                {
                    // A four-byte Usage of 0xFF000001 gives page 0xFF00 and usage 1. A shorter one
                    // takes the Usage Page in force when the collection opens.
                    const auto page = usageHasPage ? usage >> 16 : globals.usagePage;
                    result.topUsage = Usage{static_cast<std::uint16_t> (page),
                                            static_cast<std::uint16_t> (usage & 0xFFFF)};
                }
                ++depth;
                haveUsage = false;
                break;
            case endCollectionItem:
                // A surplus End Collection leaves the depth at 0, so the next collection still
                // counts as top-level.
                depth = std::max (0, depth - 1);
                haveUsage = false;
                break;
            case usagePageItem:
                globals.usagePage = value;
                break;
            case reportSizeItem:
                globals.reportSize = value;
                break;
            case reportCountItem:
                globals.reportCount = value;
                break;
            case reportIdItem:
                result.numbered = true;
                if (value == 0 || value > 255)
                    result.malformed = true;
                // 256 narrows to 0 here, which is why the range is checked on the full value
                // first.
                globals.reportId = static_cast<std::uint8_t> (value);
                break;
            case pushItem:
                if (stack.size() == maxPushDepth)
                    result.malformed = true;
                else
                    stack.push_back (globals);
                break;
            case popItem:
                if (stack.empty())
                    result.malformed = true;
                else
                {
                    globals = stack.back();
                    stack.pop_back();
                }
                break;
            case usageItem:
                if (!haveUsage)
                {
                    haveUsage = true;
                    usage = value;
                    usageHasPage = dataSize == 4;
                }
                break;
            default:
                break; // other global, local and reserved items do not matter here
        }
    }
    return result;
}

} // namespace brevane::kelhidcom

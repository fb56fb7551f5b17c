#pragma once

// The host's side of the report formats, written out here from the report layouts and not taken
// from src/protocol or the HID library, so that the virtual controller is tested against the
// formats rather than against the tool's own reading of them. Its socket on Linux: HostSocket.h.

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace brevane::test::host
{

using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t reportSize = 64;
constexpr std::uint8_t startCode = 0xD0;
constexpr std::uint8_t dataCode = 0xD1;
constexpr std::uint8_t executeDeleteCode = 0xD7;

constexpr std::size_t firstChunk = 55; // after the 3-byte total length
constexpr std::size_t laterChunk = 58;

/** A 64-byte report that starts with @p head and is zero after it. */
inline Bytes report (std::initializer_list<std::uint8_t> head)
{
    Bytes bytes (head);
    bytes.resize (reportSize, 0);
    return bytes;
}

/** The start report of a transfer (operation 1) or a delete (operation 0, length 0). */
inline Bytes startReport (std::uint8_t operation, std::uint32_t length)
{
    return report ({0, startCode, operation, static_cast<std::uint8_t> (length),
                    static_cast<std::uint8_t> (length >> 8),
                    static_cast<std::uint8_t> (length >> 16)});
}

inline Bytes executeDeleteReport()
{
    return report ({0, executeDeleteCode});
}

/** How many data reports carry a picture of @p length bytes. */
inline std::uint32_t chunkCount (std::size_t length)
{
    return length <= firstChunk ? 1u
                                : 1u + static_cast<std::uint32_t> (
                                           (length - firstChunk + laterChunk - 1) / laterChunk);
}

/** Data report @p sequence (from 1) of @p picture. */
inline Bytes dataReport (const Bytes& picture, std::uint32_t sequence)
{
    const auto count = chunkCount (picture.size());
    auto data =
        report ({0, dataCode, static_cast<std::uint8_t> (sequence),
                 static_cast<std::uint8_t> (sequence >> 8), static_cast<std::uint8_t> (count),
                 static_cast<std::uint8_t> (count >> 8)});
    std::size_t from = 0, at = 9;
    if (sequence == 1)
    {
        const auto length = picture.size();
        data[6] = static_cast<std::uint8_t> (length);
        data[7] = static_cast<std::uint8_t> (length >> 8);
        data[8] = static_cast<std::uint8_t> (length >> 16);
    }
    else
    {
        from = firstChunk + laterChunk * (sequence - 2);
        at = 6;
    }
    for (std::size_t i = 0; at + i < reportSize && from + i < picture.size(); ++i)
        data[at + i] = picture[from + i];
    return data;
}

/** Every data report of @p picture, in order. */
inline std::vector<Bytes> dataReports (const Bytes& picture)
{
    std::vector<Bytes> reports;
    for (std::uint32_t n = 1; n <= chunkCount (picture.size()); ++n)
        reports.push_back (dataReport (picture, n));
    return reports;
}

/** A whole transfer of @p picture: its start report, then its data reports. */
inline std::vector<Bytes> transferReports (const Bytes& picture)
{
    std::vector<Bytes> reports{startReport (1, static_cast<std::uint32_t> (picture.size()))};
    for (auto& data : dataReports (picture))
        reports.push_back (std::move (data));
    return reports;
}

} // namespace brevane::test::host

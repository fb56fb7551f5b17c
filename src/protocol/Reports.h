#pragma once

#include "device/HidReport.h"

#include <cstddef>
#include <cstdint>
#include <optional>

namespace brevane
{

/** The report codes (byte 1), both directions. */
struct ReportCode
{
    static constexpr std::uint8_t StartReport = 0xD0;
    static constexpr std::uint8_t DataReport = 0xD1;
    static constexpr std::uint8_t ExecuteDeleteReport = 0xD7;
    static constexpr std::uint8_t AckAnswer = 0xD8;
    static constexpr std::uint8_t TransferOkAnswer = 0xDC;
    static constexpr std::uint8_t TransferErrorAnswer = 0xDD;
    static constexpr std::uint8_t DeleteOkAnswer = 0xDE;
    static constexpr std::uint8_t DeleteErrorAnswer = 0xDF;
};

/** Sizes and offsets of the report layouts. */
struct ReportLayout
{
    static constexpr std::size_t codeOffset = 1;
    /** Picture bytes in data report 1 (from offset 9) and in every later one (from offset 6). */
    static constexpr int firstChunkBytes = 55;
    static constexpr int chunkBytes = 58;
    static constexpr std::size_t firstDataOffset = 9;
    static constexpr std::size_t laterDataOffset = 6;
};

/** The start of an operation: @p operation 1 stores a picture of @p totalLength bytes (bits 0
    to 23 are written), 0 deletes the stored picture (length 0). */
HidReport makeStartReport (std::uint8_t operation, std::int32_t totalLength) noexcept;

/** The report that carries out a delete once the device has acknowledged it twice. */
HidReport makeExecuteDeleteReport() noexcept;

/** How many data reports a picture of @p totalLength bytes needs: 1 up to 55 bytes (also for 0
    or less), then one more per 58 bytes; 2,984 for the largest picture. Saturates at 65,535,
    far beyond any picture that fits the payload. */
std::uint16_t dataReportCount (std::int32_t totalLength) noexcept;

/** Data report number @p sequence (from 1) of @p chunkCount, carrying its slice of the
    @p totalLength picture bytes read in place from @p picture. Nothing is read at or past
    @p pictureSize (nor past totalLength): such bytes go out as 0x00, so a length larger than
    the buffer can never make it read past its end. */
HidReport makeDataReport (const std::uint8_t* picture, std::size_t pictureSize,
                          std::int32_t totalLength, std::uint16_t sequence,
                          std::uint16_t chunkCount) noexcept;

/** The same, filling @p report in place. */
void fillDataReport (HidReport& report, const std::uint8_t* picture, std::size_t pictureSize,
                     std::int32_t totalLength, std::uint16_t sequence,
                     std::uint16_t chunkCount) noexcept;

/** The answer code of an input read of @p count bytes into @p buffer: byte 1, but only when a
    whole report (64 bytes) or one without its leading report number (63) was read; nothing
    otherwise (also for a null buffer). */
std::optional<std::uint8_t> answerCode (const std::uint8_t* buffer, std::int32_t count) noexcept;

} // namespace brevane

// Feeds arbitrary bytes to the report descriptor parser, as a whole and cut in half, and checks
// what the framing made from it can never hand the program more than 64 bytes or write more
// than 65.

#include "hidinfo/Framing.h"
#include "hidinfo/ReportDescriptor.h"

#include <array>
#include <cstdint>
#include <cstdlib>

namespace
{

void check (bool condition)
{
    if (!condition)
        std::abort();
}

void checkParsed (const brevane::kelhidcom::ReportDescriptor& parsed)
{
    using brevane::kelhidcom::ReportSizes;
    check (parsed.reports.size() <= 256);
    for (const auto& report : parsed.reports)
    {
        check (report.inputBits <= (std::uint64_t{1} << 32));
        check (report.outputBits <= (std::uint64_t{1} << 32));
        check (report.featureBits <= (std::uint64_t{1} << 32));
        check (parsed.numbered || report.id == 0);
    }

    brevane::kelhidcom::TableEntry entry;
    const auto decision = brevane::kelhidcom::decideFraming (parsed, entry);
    check (decision.framing.has_value() != !decision.whyNot.empty());
    if (!decision.framing)
        return;
    const auto* report = parsed.report (0);
    check (report != nullptr && !parsed.numbered);
    const auto out = ReportSizes::bytes (report->outputBits);
    check (out == 63 || out == 64);

    std::array<std::uint8_t, 64> program{};
    std::array<std::uint8_t, brevane::kelhidcom::Framing::maxWriteSize> written{};
    check (decision.framing->frameOutput (program.data(), written.data()) <= written.size());
    std::array<std::uint8_t, 200> read{};
    std::array<std::uint8_t, brevane::kelhidcom::Framing::maxInputSize> queued{};
    for (std::size_t size = 0; size <= read.size(); ++size)
        check (decision.framing->unframeInput (read.data(), size, queued.data()) <= 64);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    const auto whole = brevane::kelhidcom::parseReportDescriptor (data, size);
    checkParsed (whole);
    const auto half = brevane::kelhidcom::parseReportDescriptor (data, size / 2);
    checkParsed (half);
    // Cutting can only take reports away or leave them shorter.
    for (const auto& report : half.reports)
    {
        const auto* complete = whole.report (report.id);
        check (complete != nullptr);
        check (report.inputBits <= complete->inputBits);
        check (report.outputBits <= complete->outputBits);
    }
    return 0;
}

// Feeds arbitrary text to the device table reader and checks that every line it takes writes
// back (as add-device would) into a line that reads as the same device, and that every line it
// refuses is reported once with its number.

#include "hidinfo/DeviceTable.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace
{

void check (bool condition)
{
    if (!condition)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    using namespace brevane::kelhidcom;
    const std::string_view text (reinterpret_cast<const char*> (data), size);

    DeviceTable table;
    std::vector<TableProblem> problems;
    table.addText (text, "fuzz.conf", problems);

    std::size_t lines = 0;
    for (char c : text)
        lines += c == '\n' ? 1 : 0;
    lines += text.empty() || text.back() == '\n' ? 0 : 1;
    check (problems.size() + table.entries().size() <= lines);

    int previous = 0;
    for (const auto& problem : problems)
    {
        check (problem.line > previous && static_cast<std::size_t> (problem.line) <= lines);
        check (!problem.reason.empty());
        previous = problem.line;
    }

    for (const auto& entry : table.entries())
    {
        check (entry.type >= 0);
        const auto again = parseTableLine (tableLineFor (entry));
        check (again.problem.empty() && again.entry.has_value());
        check (again.entry->sameDevice (entry));
        check (again.entry->type == entry.type && again.entry->framing == entry.framing &&
               again.entry->reportId == entry.reportId && again.entry->name == entry.name);
        // No two entries for one device: a later line replaced the earlier.
        int same = 0;
        for (const auto& other : table.entries())
            same += other.sameDevice (entry) ? 1 : 0;
        check (same == 1);
    }
    return 0;
}

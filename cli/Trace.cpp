#include "Commands.h"

#include <cstdio>
#include <mutex>
#include <string>

namespace brevane::cli
{

void printTraceLine (char direction, const std::uint8_t* bytes, std::int32_t count)
{
    std::string line (1, direction);
    char digits[4];
    for (std::int32_t i = 0; i < count; ++i)
    {
        std::snprintf (digits, sizeof (digits), " %02x", bytes[i]);
        line += digits;
    }
    line += '\n';

    // Reports go out from the stream's thread while answers come in on the message thread:
    // whole lines, one at a time.
    static std::mutex mutex;
    const std::lock_guard<std::mutex> lock (mutex);
    std::fputs (line.c_str(), stderr);
}

} // namespace brevane::cli

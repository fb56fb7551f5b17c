/*
 * Judges a file name by its text alone: the suffix is stripped, the stem is split at a dash, and
 * the number in front is returned once both halves pass.
 */
#include "DeviceFiles.h"

namespace brevane::kelhidcom
{

std::optional<std::int32_t> deviceTypeOfName (const std::string& name, std::string_view suffix)
{
    static constexpr std::size_t maxLabelLength = 32;

    // A name that is nothing but the suffix is refused too, and the subtraction below cannot wrap.
    if (name.size() <= suffix.size() ||
        name.compare (name.size() - suffix.size(), suffix.size(), suffix) != 0)
        return std::nullopt;

    const auto stem = name.substr (0, name.size() - suffix.size());
    // The first dash splits, so stem "12-a-b" gives type 12 and label "a-b".
    const auto dash = stem.find ('-');
    if (dash == std::string::npos || dash == 0)
        return std::nullopt;

    std::int64_t type = 0;
    for (std::size_t i = 0; i < dash; ++i)
    {
        const char c = stem[i];
        if (c < '0' || c > '9')
            return std::nullopt;
        type = type * 10 + (c - '0');
        // Tested after each digit, so the 64-bit value cannot overflow however many digits follow.
        if (type > INT32_MAX)
            return std::nullopt;
    }

    const auto labelLength = stem.size() - dash - 1;
    if (labelLength < 1 || labelLength > maxLabelLength)
        return std::nullopt;

    for (std::size_t i = dash + 1; i < stem.size(); ++i)
    {
        const char c = stem[i];
        const bool allowed = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                             (c >= '0' && c <= '9') || c == '_' || c == '-';
        if (!allowed)
            return std::nullopt;
    }
    return static_cast<std::int32_t> (type);
}

} // namespace brevane::kelhidcom

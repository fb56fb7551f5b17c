/*
 * Turns the comma-separated names in an environment variable into flags that match the known
 * backends by position.
 */
#include "BackendChoice.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace brevane::kelhidcom
{

std::vector<bool> chosenBackends (const std::vector<std::string>& known)
{
    const char* chosen = std::getenv ("KELHIDCOM_BACKENDS");
    if (chosen == nullptr || *chosen == '\0')
        return std::vector<bool> (known.size(), true);

    // From here a name has to be listed to count: a value with nothing but unknown names chooses
    // no backend at all.
    std::vector<bool> use (known.size(), false);
    const std::string names (chosen);
    std::size_t begin = 0;
    // With "a,b" begin takes 0, 2 and then 4, past the size of 3.
    while (begin <= names.size())
    {
        auto end = names.find (',', begin);
        if (end == std::string::npos)
            end = names.size();
        auto name = names.substr (begin, end - begin);
        // For a blank piece the first erase removes everything, and npos + 1 wraps to 0 in the
        // second.
        name.erase (0, name.find_first_not_of (" \t"));
        name.erase (name.find_last_not_of (" \t") + 1);
        begin = end + 1;
        if (name.empty())
            continue;

        const auto found = std::find (known.begin(), known.end(), name);
        if (found != known.end())
        {
            use[static_cast<std::size_t> (found - known.begin())] = true;
            continue;
        }
        std::string all;
        for (const auto& each : known)
            all += (all.empty() ? "" : ", ") + each;
        std::fprintf (stderr,
                      "kelhidcom: KELHIDCOM_BACKENDS: unknown backend '%s' ignored (known: %s)\n",
                      name.c_str(), all.c_str());
    }
    return use;
}

} // namespace brevane::kelhidcom

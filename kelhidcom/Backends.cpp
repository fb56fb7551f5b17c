/*
 * Reads the choice of backends from the environment and constructs the chosen ones, which the
 * caller then owns and has to start.
 */
#include "Backend.h"

#include "hidraw/HidrawBackend.h"
#include "virtual/VirtualBackend.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace brevane::kelhidcom
{

std::vector<std::unique_ptr<Backend>> makeBackends()
{
    bool useVirtual = true;
    bool useHidraw = true;

    // KELHIDCOM_BACKENDS: a comma-separated choice of "virtual" and "hidraw"; both when unset.
    if (const char* chosen = std::getenv ("KELHIDCOM_BACKENDS");
        chosen != nullptr && *chosen != '\0')
    {
        // A set variable turns both off first, so naming one excludes the other, and a value with
        // unknown names alone yields an empty list.
        useVirtual = useHidraw = false;
        const std::string names (chosen);
        std::size_t begin = 0;
        while (begin <= names.size())
        {
            auto end = names.find (',', begin);
            if (end == std::string::npos)
                end = names.size();
            auto name = names.substr (begin, end - begin);
            // A piece of blanks becomes empty here and is then passed over without a message, as
            // after a trailing comma.
            name.erase (0, name.find_first_not_of (" \t"));
            name.erase (name.find_last_not_of (" \t") + 1);
            if (name == "virtual")
                useVirtual = true;
            else if (name == "hidraw")
                useHidraw = true;
            else if (!name.empty())
                std::fprintf (stderr,
                              "kelhidcom: KELHIDCOM_BACKENDS: unknown backend '%s' ignored "
                              "(known: virtual, hidraw)\n",
                              name.c_str());
            begin = end + 1;
        }
    }

    // The order is fixed whatever the variable says: "hidraw,virtual" still puts the virtual
    // backend first.
    std::vector<std::unique_ptr<Backend>> backends;
    if (useVirtual)
        backends.push_back (std::make_unique<VirtualBackend>());
    if (useHidraw)
        backends.push_back (std::make_unique<HidrawBackend>());
    return backends;
}

} // namespace brevane::kelhidcom

/*
 * Turns a failure to create a thread into a message and a false result, so that a caller can carry
 * on without that thread.
 */
#include "Backend.h"

#include <cstdio>
#include <system_error>

namespace brevane::kelhidcom
{

bool startServing (std::thread& thread, const char* what, std::function<void()> body)
{
    try
    {
        thread = std::thread (std::move (body));
        return true;
    }
    catch (const std::system_error& error)
    {
        std::fprintf (stderr, "kelhidcom: serving no %s: %s\n", what, error.what());
        std::fflush (stderr);
        return false;
    }
}

} // namespace brevane::kelhidcom

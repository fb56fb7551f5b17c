/*
 * Sends a quit request to an already running instance through InstanceGuard; if send returns
 * false, it prints a message and returns operationFailed.
 */
#include "Commands.h"

#include "instance/InstanceGuard.h"
#include "text/AppConstants.h"

#include <iostream>

namespace brevane::cli
{

int runQuit (const CommandSyntax&, const Arguments&)
{
    if (!InstanceGuard::send (AppConstants::applicationName, quitRequestMessage))
    {
        std::cerr << "No running " << AppConstants::applicationName << " to ask.\n";
        return operationFailed;
    }
    return success;
}

} // namespace brevane::cli

#pragma once

#include <string>
#include <vector>

namespace brevane::kelhidcom
{

/** Which of the @p known backends (by name, in the order of the result) the environment variable
    KELHIDCOM_BACKENDS chooses: a comma-separated list of names, blanks around each ignored;
    every backend when it is unset or empty. An unknown name is ignored, saying so on standard
    error. */
std::vector<bool> chosenBackends (const std::vector<std::string>& known);

} // namespace brevane::kelhidcom

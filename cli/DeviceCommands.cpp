#include "Commands.h"

namespace brevane::cli
{

int runList (const juce::StringArray&)
{
    return usageFailure();
}
int runSend (const juce::StringArray&)
{
    return usageFailure();
}
int runDelete (const juce::StringArray&)
{
    return usageFailure();
}

} // namespace brevane::cli

#include "Commands.h"

namespace brevane::cli
{

int runDecode (const juce::StringArray&)
{
    return usageFailure();
}
int runConvert (const juce::StringArray&)
{
    return usageFailure();
}
int runPreview (const juce::StringArray&)
{
    return usageFailure();
}

} // namespace brevane::cli

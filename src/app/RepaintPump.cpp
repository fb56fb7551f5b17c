#include "app/RepaintPump.h"

namespace brevane
{

std::unique_ptr<juce::Timer> makeRepaintPump()
{
    return nullptr; // the X server asks for every paint itself
}

} // namespace brevane

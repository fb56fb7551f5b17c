#include "protocol/Command.h"

#include "image/PictureEncoder.h"

namespace brevane
{

void Command::encodePicture (const juce::Image& source, int width, int height, float rotation,
                             bool mirrored, const juce::String& extension)
{
    encodeDevicePicture (*this, source, width, height, rotation, mirrored, extension,
                         payloadCapacity);
}

} // namespace brevane

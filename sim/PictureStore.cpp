/*
 * Builds the picture's path and passes pictures and time-stamped notes to replaceFile(); save()
 * returns its result, while noteOperation() drops it.
 */
#include "PictureStore.h"

namespace brevane::sim
{

std::string PictureStore::picturePath() const
{
    return folderPath + separator + pictureName;
}

std::string PictureStore::save (const juce::MemoryBlock& jpeg) const
{
    return replaceFile (pictureName, jpeg.getData(), jpeg.getSize());
}

void PictureStore::noteOperation (const std::string& line) const
{
    const auto stamp = juce::Time::getCurrentTime().formatted ("%Y-%m-%d %H:%M:%S");
    const auto text = stamp.toStdString() + "  " + line + "\n";
    replaceFile (noteName, text.data(), text.size());
}

} // namespace brevane::sim

/*
 * Classifies a path from its metadata alone, without opening it.
 */
#include "image/acceptance/RegularFile.h"

#include <sys/stat.h>

namespace brevane
{

PictureFailure regularFileFailure (const juce::String& path)
{
    struct stat info
    {
    };
    // stat() follows symbolic links, so a link's target is judged.
    if (stat (path.toRawUTF8(), &info) != 0)
        return PictureFailure::unreadable;
    return S_ISREG (info.st_mode) ? PictureFailure::none : PictureFailure::notAFile;
}

} // namespace brevane

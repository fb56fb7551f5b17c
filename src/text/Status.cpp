#include "text/Status.h"

#include "text/AppConstants.h"

namespace brevane
{

const juce::String& statusTextOf (StatusId id)
{
    switch (id)
    {
        case StatusId::transferring:
            return AppConstants::transferringText;
        case StatusId::transferSuccess:
            return AppConstants::transferSuccessText;
        case StatusId::transferFailed:
            return AppConstants::transferFailedText;
        case StatusId::deleting:
            return AppConstants::deletingText;
        case StatusId::deleteSuccess:
            return AppConstants::deleteSuccessText;
        case StatusId::deleteFailed:
            return AppConstants::deleteFailedText;
        case StatusId::unsupportedFormat:
            return AppConstants::unsupportedFormatText;
        case StatusId::fileTooLarge:
            return AppConstants::fileTooLargeText;
        case StatusId::openFailed:
            break;
    }
    return AppConstants::openFailedText;
}

StatusKind statusKindOf (StatusId id)
{
    switch (id)
    {
        case StatusId::transferring:
        case StatusId::transferSuccess:
        case StatusId::deleting:
        case StatusId::deleteSuccess:
            return StatusKind::normal;
        case StatusId::transferFailed:
        case StatusId::deleteFailed:
        case StatusId::unsupportedFormat:
        case StatusId::fileTooLarge:
        case StatusId::openFailed:
            break;
    }
    return StatusKind::error;
}

} // namespace brevane

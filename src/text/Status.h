#pragma once

#include <juce_core/juce_core.h>

namespace brevane
{

/** How a status text is shown: clear empties the status line and keeps its colour, normal
    shows the text in white, error in red. */
enum class StatusKind
{
    clear = 0,
    normal = 1,
    error = 2,
};

/** Everything the tool ever tells the user, by name. The core decides which one applies; the
    desktop tool shows it in its status line and brevane-cli prints it. */
enum class StatusId
{
    transferring,
    transferSuccess,
    transferFailed,
    deleting,
    deleteSuccess,
    deleteFailed,
    unsupportedFormat,
    fileTooLarge,
    openFailed,
};

/** The text of @p id, exactly as the user sees it (some hold line feeds). */
const juce::String& statusTextOf (StatusId id);

/** normal for progress and success, error for every failure and refusal. */
StatusKind statusKindOf (StatusId id);

} // namespace brevane

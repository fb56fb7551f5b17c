#pragma once

#include "device/HidUtil.h"
#include "protocol/Command.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>
#include <memory>

namespace brevane
{

/** The "sendCommand" thread of one transfer: writes every data report of the picture held in
    the shared Command back to back, then marks the end of the stream in Command::state. It
    stops after the report in hand as soon as the state leaves sendingData. Knows nothing of
    any window; the main component owns one at a time. */
class CommandThread final : public juce::Thread
{
public:
    /** Copies both shared pointers, then starts the thread, which may run before this
        returns. */
    CommandThread (const std::shared_ptr<Command>& commandToUse,
                   const std::shared_ptr<HidUtil>& hidUtilToUse);

    /** Waits for the thread to end, without ever killing it: it ends by itself once the state
        has left sendingData or the reports are done, and a write to a device that has gone
        returns at once. Returns at once when the thread has already ended. */
    ~CommandThread() override;

    /** Writes the stream; see the class comment. Runs on this thread only. */
    void run() override;

    /** Starts the stream of a new thread in @p slot. The thread it replaces has ended its stream
        (one runs at a time); it is let go once the new one runs. */
    static void startIn (std::unique_ptr<CommandThread>& slot,
                         const std::shared_ptr<Command>& command,
                         const std::shared_ptr<HidUtil>& hidUtil);

    /** How many data reports this thread has written so far (a write to a device that has
        gone counts too). Any thread may ask, for a progress display; it never slows the
        stream. */
    std::uint32_t reportsSent() const noexcept
    {
        return command->reportsWritten.load (std::memory_order_relaxed);
    }

private:
    std::shared_ptr<Command> command;
    std::shared_ptr<HidUtil> hidUtil;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CommandThread)
};

} // namespace brevane

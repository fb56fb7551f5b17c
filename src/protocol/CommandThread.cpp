/*
 * Sends the stored picture as a run of numbered data reports on a thread of its own, then marks
 * the end of the stream. The report count is fixed from the length at the start. The shared state
 * is the stop signal: it is tested before the first report and again after each one.
 */
#include "protocol/CommandThread.h"

#include "protocol/Reports.h"

namespace brevane
{

CommandThread::CommandThread (const std::shared_ptr<Command>& commandToUse,
                              const std::shared_ptr<HidUtil>& hidUtilToUse)
    : juce::Thread ("sendCommand")
    , command (commandToUse)
    , hidUtil (hidUtilToUse)
{
    startThread();
}

CommandThread::~CommandThread()
{
    // Killing the thread could leave it inside the HID library holding a lock; the stream
    // always comes to its end, so waiting is safe.
    waitForThreadToExit (-1);
}

void CommandThread::startIn (std::unique_ptr<CommandThread>& slot,
                             const std::shared_ptr<Command>& command,
                             const std::shared_ptr<HidUtil>& hidUtil)
{
    // The old thread is set aside because destroying it waits for its end; this way the new stream
    // starts first.
    auto finished = std::move (slot);
    slot = std::make_unique<CommandThread> (command, hidUtil);
    finished.reset();
}

void CommandThread::run()
{
    auto& record = *command;
    const auto totalLength = record.length;
    const auto chunkCount = dataReportCount (totalLength);

    if (record.state.load() != sendingData)
        return;

    HidReport report;
    // Wider than the 16-bit count, so it can pass even 65,535 and end the loop.
    for (std::uint32_t sequence = 1;; ++sequence)
    {
        if (sequence > chunkCount)
        {
            record.endStream();
            return;
        }

        fillDataReport (report, record.payload.data(), record.payload.size(), totalLength,
                        static_cast<std::uint16_t> (sequence), chunkCount);

        if (hidUtil->deviceNumber.load() >= 0)
            hidUtil->write (report);
        record.reportsWritten.store (sequence);

        if (record.state.load() != sendingData)
            return;
    }
}

} // namespace brevane

#pragma once

#include <juce_events/juce_events.h>

#include <cstdint>
#include <functional>
#include <string>

namespace brevane::cli
{

/** The line that `send` shows on a terminal while the picture streams: the percentage, the
    reports sent of all of them and the time since the stream began, redrawn in place on
    standard error ten times a second. It draws with a carriage return and blanks only, no
    terminal control sequences, so that any terminal shows it. Message thread only. */
class ProgressLine final : private juce::Timer
{
public:
    /** True when standard error is a terminal: only then is the line wanted, so that scripts
        and logs see nothing of it. */
    static bool wanted();

    /** Draws the line at once; @p reportsSent is asked at each redraw, @p reportCount is the
        number of reports of the whole stream. */
    ProgressLine (std::function<std::uint32_t()> reportsSent, std::uint32_t reportCount);

    /** Clears the line. */
    ~ProgressLine() override;

private:
    static std::string text (std::uint32_t sent, std::uint32_t count, double elapsedMs);
    void timerCallback() override;
    void draw (const std::string& line);

    std::function<std::uint32_t()> reportsSent;
    std::uint32_t reportCount;
    double startMs = juce::Time::getMillisecondCounterHiRes();
    std::size_t shownLength = 0;

    JUCE_DECLARE_NON_COPYABLE (ProgressLine)
};

} // namespace brevane::cli

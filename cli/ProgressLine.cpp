#include "ProgressLine.h"

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <unistd.h>

namespace brevane::cli
{

bool ProgressLine::wanted()
{
    return isatty (STDERR_FILENO) == 1;
}

ProgressLine::ProgressLine (std::function<std::uint32_t()> reportsSentToUse,
                            std::uint32_t reportCountToUse)
    : reportsSent (std::move (reportsSentToUse))
    , reportCount (reportCountToUse)
{
    timerCallback();
    startTimer (100);
}

ProgressLine::~ProgressLine()
{
    stopTimer();
    draw ({});
}

std::string ProgressLine::text (std::uint32_t sent, std::uint32_t count, double elapsedMs)
{
    sent = std::min (sent, count);
    const auto percent = count == 0 ? 100u : static_cast<unsigned> (sent * 100ull / count);
    char line[80];
    std::snprintf (line, sizeof line, "%3u%%  %u/%u reports  %.1f s", percent, sent, count,
                   std::max (elapsedMs, 0.0) / 1000.0);
    return line;
}

void ProgressLine::timerCallback()
{
    draw (text (reportsSent(), reportCount, juce::Time::getMillisecondCounterHiRes() - startMs));
}

void ProgressLine::draw (const std::string& line)
{
    // Blanks over whatever of the last line the new one does not cover, then back to its start
    // when the line is cleared, so that the next text begins at the left edge.
    const auto blanks = shownLength > line.size() ? shownLength - line.size() : 0;
    std::cerr << '\r' << line << std::string (blanks, ' ');
    if (line.empty())
        std::cerr << '\r';
    std::cerr << std::flush;
    shownLength = line.size();
}

} // namespace brevane::cli

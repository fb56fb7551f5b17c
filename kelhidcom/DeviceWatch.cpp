/*
 * Holds the device table and the sleep clock's last reading for a backend, and writes device
 * states to standard error. The table must be loaded before match can find anything, and
 * startSleepCheck sets the reading that sleptSinceLastCheck measures from.
 */
#include "DeviceWatch.h"

#include <cstdio>
#include <vector>

namespace brevane::kelhidcom
{

DeviceWatch::DeviceWatch (std::shared_ptr<SleepClock> clockToUse)
    : clock (std::move (clockToUse))
{
}

bool DeviceWatch::loadTable()
{
    std::vector<TableProblem> problems;
    table = loadDeviceTable (problems);
    for (const auto& problem : problems)
        std::fprintf (stderr, "kelhidcom: %s\n", problem.text().c_str());
    // The library's runtime may not be the program's, and its buffer would wait for the end.
    std::fflush (stderr);
    return !table.empty();
}

std::optional<TableEntry> DeviceWatch::match (std::uint16_t vendor, std::uint16_t product,
                                              std::optional<int> interfaceNumber,
                                              std::optional<Usage> usage) const
{
    if (const auto* entry = table.find (vendor, product, interfaceNumber, usage))
        return *entry;
    return std::nullopt;
}

void DeviceWatch::tell (std::optional<Diagnosis>& said, const std::string& path,
                        std::uint16_t vendor, std::uint16_t product, const Diagnosis& diagnosis)
{
    const auto line = "kelhidcom: " + stateLine (path, vendor, product, diagnosis) + "\n";
    // The finished lines are compared, not the diagnoses, so a difference that the text does not
    // show stays unsaid.
    if (said && "kelhidcom: " + stateLine (path, vendor, product, *said) + "\n" == line)
        return;
    said = diagnosis;
    std::fputs (line.c_str(), stderr);
    std::fflush (stderr);
}

void DeviceWatch::startSleepCheck()
{
    lastSlept = clock->sleptSinceBoot();
    sleepCheckAt = Clock::now() + sleepCheckInterval;
}

bool DeviceWatch::sleptSinceLastCheck()
{
    const auto slept = clock->sleptSinceBoot();
    // With 5 s slept at the last look, 5.4 s now is no sleep, while 6.5 s is a jump of 1500 ms and
    // counts.
    const bool woke = slept - lastSlept > sleepJump;
    // Kept whatever the outcome, so one sleep is reported once.
    lastSlept = slept;
    sleepCheckAt = Clock::now() + sleepCheckInterval;
    return woke;
}

} // namespace brevane::kelhidcom

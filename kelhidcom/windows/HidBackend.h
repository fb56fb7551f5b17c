#pragma once

#include "Backend.h"
#include "DeviceWatch.h"
#include "hidinfo/Access.h"
#include "windows/Discovery.h"
#include "windows/HidLink.h"
#include "windows/UniqueHandle.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace brevane::kelhidcom
{

/** Real USB HID devices on Windows, through SetupAPI and hid.dll. Only the interfaces that the
    device table names are ever opened for reading and writing, sharing both with other programs;
    the framing comes from their report lengths. One thread watches for interfaces coming and
    going (device-interface notifications, or a look every 200 ms where the system sends none)
    and tries a device that another program holds again every 250 ms; each open device has a
    thread of its own for its reads and writes (HidLink). After the system has slept, every open
    device is removed and announced again with a new number. Each table device's state goes to
    standard error as one line whenever it changes. */
class HidBackend final : public Backend
{
public:
    explicit HidBackend (std::shared_ptr<SleepClock> clockToUse = makeSystemSleepClock());
    ~HidBackend() override;

    void start (DeviceSink& sinkToUse) override;
    void stop() override;

private:
    using Clock = DeviceWatch::Clock;

    struct Node : WatchedDevice<HidLink>
    {
        HidInterface info;
    };

    void run();
    void rescan();
    void nodeAdded (const std::string& path);
    void attempt (Node& node);
    void tell (Node& node, const Diagnosis& diagnosis);
    void reapFailed();
    unsigned long waitTimeoutMs (bool notified) const;

    DeviceWatch watch;
    DeviceSink* sink = nullptr;
    UniqueHandle wake; // an event: stop, a device failed
    std::thread thread;
    std::atomic<bool> stopping{false};

public:
    /** Set when the system says that an interface came or went (its notice window's procedure). */
    std::atomic<bool> changed{false};

private:
    // Owned by the backend's thread while it runs (by start and stop otherwise).
    std::vector<Node> nodes;
    Clock::time_point nextRescan{};
};

} // namespace brevane::kelhidcom

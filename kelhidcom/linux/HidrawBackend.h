#pragma once

#include "Backend.h"
#include "DeviceWatch.h"
#include "hidinfo/Framing.h"
#include "linux/Discovery.h"
#include "linux/HidrawLink.h"
#include "linux/NodeAccess.h"
#include "linux/UniqueFd.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

struct udev_monitor;

namespace brevane::kelhidcom
{

/** Real USB HID devices through /dev/hidrawN. Only the hidraw nodes that the device table
    names are ever opened. One thread polls a wake descriptor, the udev monitor and every open
    device; without a monitor it looks for nodes every 200 ms. A table device that cannot be
    opened yet (denied, or held by another process) stays watched until it can. Each table
    device's state, as Access.h works it out for every program, goes to standard error as one
    line whenever it changes. */
class HidrawBackend final : public Backend
{
public:
    explicit HidrawBackend (std::shared_ptr<SleepClock> clockToUse = makeSystemSleepClock());
    ~HidrawBackend() override;

    void start (DeviceSink& sinkToUse) override;
    void stop() override;

    /** How often the nodes are listed when udev events cannot be had. */
    static constexpr auto rescanInterval = DeviceWatch::rescanInterval;
    /** How long after a node appears "permission denied" is taken for udev still at work, and
        how often it is tried meanwhile. */
    static constexpr std::chrono::milliseconds permissionWindow{1000};
    static constexpr std::chrono::milliseconds permissionRetry{100};
    /** How often a node is tried again after that, for as long as it is there: access rights
        often change with no event (a session switch, chmod, setfacl). */
    static constexpr std::chrono::milliseconds deniedRetry{1000};
    /** Reports read from one device before the others get their turn. */
    static constexpr int readsPerTurn = 64;
    /** Larger than any report hidraw can return (the kernel's limit with the report ID), so
        that no read is ever cut short without notice. */
    static constexpr std::size_t readBufferSize = 16384 + 2;

private:
    using Clock = DeviceWatch::Clock;

    struct Node : WatchedDevice<HidrawLink>
    {
        HidrawNode info;
        Clock::time_point permissionUntil{};
        bool awaitingPermission = false; // retrying while udev may still set the access rights
        // While present:
        UniqueFd readFd;
        Framing framing;
    };

    void run();
    void openMonitor();
    void drainMonitor();
    void rescan();
    void nodeAdded (udev_device* device, Clock::time_point permissionUntil);
    void nodeRemoved (const std::string& syspath);
    void attempt (Node& node);
    void openFailed (Node& node, int error, Clock::time_point now);
    void notReady (Node& node, const Diagnosis& diagnosis, Clock::time_point now);
    void tell (Node& node, const Diagnosis& diagnosis);
    void readFrom (Node& node);
    void close (Node& node, bool notify);
    void reportNodelessDevices();
    int pollTimeoutMs() const;
    Node* find (const std::string& syspath);

    DeviceWatch watch;
    DeviceSink* sink = nullptr;
    UdevContext udevContext;
    udev_monitor* monitor = nullptr;
    UniqueFd wakeFd;
    std::thread thread;
    std::atomic<bool> stopping{false};

    // Owned by the backend's thread while it runs (by start and stop otherwise).
    std::vector<Node> nodes;
    std::vector<std::uint8_t> readBuffer;
    Clock::time_point nextRescan{};
};

} // namespace brevane::kelhidcom

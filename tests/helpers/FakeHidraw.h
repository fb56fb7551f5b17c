#pragma once

#include "helpers/DescriptorBuilder.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

typedef struct _UMockdevTestbed UMockdevTestbed;
typedef struct _UMockdevIoctlBase UMockdevIoctlBase;
typedef struct _UMockdevIoctlClient UMockdevIoctlClient;

namespace brevane::test
{

/** A fake sysfs, /dev and udev (a umockdev testbed), in the folder that TMPDIR
    names. Only one may exist at a time, and the program must run under umockdev's preload
    library. Create it before the HID library starts: a udev monitor made earlier sees none
    of its events. */
class Testbed final
{
public:
    Testbed();
    ~Testbed();

    UMockdevTestbed* get() const noexcept { return testbed; }

    /** The testbed's root folder (the fake /sys and /dev live in it). */
    std::string root() const;

    /** The next free hidraw number: a node name is never used twice in one testbed. */
    int takeNodeNumber() noexcept { return nextNode++; }

    Testbed (const Testbed&) = delete;
    Testbed& operator= (const Testbed&) = delete;

private:
    UMockdevTestbed* testbed = nullptr;
    int nextNode = 0;
};

/** The testbed of a test program, made in its main before any thread starts and kept for all
    its tests: umockdev names a testbed in the process's environment (UMOCKDEV_DIR) as it makes
    it and removes the name as it drops it, which must not happen while other threads run. */
Testbed& programTestbed();

/** A USB HID device with one hidraw node in a testbed: a USB device, its interface, the HID
    device with its report descriptor, and the node. Reads and writes on the node reach this
    object one report per call, as with the kernel's hidraw (umockdev forwards them); the
    node's poll readiness follows the reports waiting to be read.

    It records every write, can hold writes back (the writer then blocks as in a kernel write
    to a busy endpoint), answers through a responder, and can be unplugged and plugged in
    again (under a new node name, as the kernel does while the old node is still open). */
class FakeHidraw final
{
public:
    using Bytes = std::vector<std::uint8_t>;
    /** Called on umockdev's thread for every write, after it has been recorded. */
    using Responder = std::function<void (FakeHidraw& device, const Bytes& written)>;

    struct Description
    {
        std::uint16_t vendor = 0xFFFE;
        std::uint16_t product = 0x0008;
        int interfaceNumber = 2;
        Bytes descriptor = DescriptorBuilder::unnumbered (63, 63);
        std::string manufacturer = "Halvard";
        std::string productName = "Tarvik";
        bool hidrawNode = true; // false: a USB device whose HID interface nobody serves
    };

    FakeHidraw (Testbed& testbedToUse, Description descriptionToUse);
    explicit FakeHidraw (Testbed& testbedToUse)
        : FakeHidraw (testbedToUse, Description{})
    {
    }
    ~FakeHidraw();

    /** Adds the device to the testbed, which announces it (an "add" uevent). */
    void plugIn();

    /** Takes the device away: the "remove" uevent (unless @p withEvent is false), the sysfs
        entries of the whole USB device gone, then a hang-up on every open descriptor. A held
        write fails. */
    void unplug (bool withEvent = true);

    /** The node's path (/dev/hidrawN) and sysfs path while plugged in. */
    std::string devnode() const;
    std::string syspath() const;
    /** The node as it is on the real file system (the pseudo terminal behind it). */
    std::string realNode() const;

    /** Queues one input report and makes the node readable, @p after from now (a controller
        takes its time to check and store a picture). Reports stay in the order they were
        sent. */
    void sendInput (const Bytes& report, std::chrono::milliseconds after = {});

    /** While held, writes are recorded but not completed: the writer stays blocked. */
    void holdWrites (bool hold);

    void setResponder (Responder newResponder);

    std::vector<Bytes> written() const;
    std::size_t writtenCount() const;
    /** How many times the node has been opened, in all plug-ins. */
    int openCount() const;

    bool waitForWrites (std::size_t count,
                        std::chrono::milliseconds limit = std::chrono::seconds (10));
    bool waitForOpens (int count, std::chrono::milliseconds limit = std::chrono::seconds (10));

    FakeHidraw (const FakeHidraw&) = delete;
    FakeHidraw& operator= (const FakeHidraw&) = delete;

private:
    static int onRead (UMockdevIoctlBase*, UMockdevIoctlClient* client, void* self);
    static int onWrite (UMockdevIoctlBase*, UMockdevIoctlClient* client, void* self);
    static void onConnected (UMockdevIoctlBase*, UMockdevIoctlClient* client, void* self);
    void ring (std::size_t bytes);
    void deliverLater();
    void releaseHeld (long result, int error);

    Testbed& testbed;
    const Description description;
    std::string node;            // hidrawN
    std::string path;            // sysfs path of the hidraw device
    std::string usbPath;         // sysfs path of the USB device
    int master = -1;             // the testbed's end of the pseudo terminal
    std::vector<int> keptSlaves; // so that no pseudo terminal number comes back in this testbed
    std::vector<UMockdevIoctlBase*> handlers;
    bool plugged = false;

    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    std::deque<Bytes> inputs;
    std::deque<std::pair<std::chrono::steady_clock::time_point, Bytes>> later;
    std::thread courier; // delivers what was sent for later
    bool closing = false;
    std::vector<Bytes> writes;
    std::vector<UMockdevIoctlClient*> held;
    bool holding = false;
    bool gone = false;
    int opens = 0;
    Responder responder;
};

} // namespace brevane::test

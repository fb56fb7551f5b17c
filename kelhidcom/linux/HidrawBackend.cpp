/*
 * Serves table devices that have a hidraw node: it opens and locks them, passes their unframed
 * input to the sink and gives the sink a link for writing. start makes the first listing and
 * attempts on the caller's thread, then run takes over the nodes on a thread of its own until stop
 * has joined it. Nodes enter service through attempt and leave it through close. One that is gone
 * is only marked with forget; dropForgotten takes it off the list later, when no index or
 * reference into the list is in use.
 */
#include "linux/HidrawBackend.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <system_error>

#include <fcntl.h>
#include <libudev.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace brevane::kelhidcom
{
namespace
{
class SystemSleepClock final : public SleepClock
{
public:
    std::chrono::nanoseconds sleptSinceBoot() const override
    {
        // CLOCK_BOOTTIME goes on while the system is suspended and CLOCK_MONOTONIC does not, so
        // their difference is the time slept.
        timespec boot{}, monotonic{};
        ::clock_gettime (CLOCK_BOOTTIME, &boot);
        ::clock_gettime (CLOCK_MONOTONIC, &monotonic);
        // The nanosecond part may be negative and the sum is still right: 10.1 s against 7.9 s
        // gives 3 s less 0.8 s, which is 2.2 s.
        return std::chrono::seconds (boot.tv_sec - monotonic.tv_sec) +
               std::chrono::nanoseconds (boot.tv_nsec - monotonic.tv_nsec);
    }
};

/** How much longer than now a node that is @p devnode may still have its access rights
    changed by udev: the rest of the window since its inode last changed (created, or its
    mode or owner set). */
std::chrono::milliseconds permissionTimeLeft (const std::string& devnode,
                                              std::chrono::milliseconds window)
{
    struct stat info
    {
    };
    timespec now{};
    // A node that is already gone gets no grace.
    if (::stat (devnode.c_str(), &info) != 0 || ::clock_gettime (CLOCK_REALTIME, &now) != 0)
        return std::chrono::milliseconds (0);
    // Inode times are wall-clock times, so the age has to be taken from CLOCK_REALTIME.
    const auto age = std::chrono::seconds (now.tv_sec - info.st_ctim.tv_sec) +
                     std::chrono::nanoseconds (now.tv_nsec - info.st_ctim.tv_nsec);
    const auto left = window - std::chrono::duration_cast<std::chrono::milliseconds> (age);
    // With a window of 1000 ms, a node changed 300 ms ago has 700 ms left and one changed an hour
    // ago has none. If the clock was set back the age is negative, and the clamp keeps the wait to
    // one window.
    return std::clamp (left, std::chrono::milliseconds (0), window);
}

bool rescanWanted()
{
    // Unset, empty and "0" mean no; any other value, even "no", means yes.
    const char* value = std::getenv ("KELHIDCOM_HIDRAW_RESCAN");
    return value != nullptr && *value != '\0' && std::strcmp (value, "0") != 0;
}
} // namespace

std::shared_ptr<SleepClock> makeSystemSleepClock()
{
    return std::make_shared<SystemSleepClock>();
}

HidrawBackend::HidrawBackend (std::shared_ptr<SleepClock> clockToUse)
    : watch (std::move (clockToUse))
{
}

HidrawBackend::~HidrawBackend()
{
    stop();
}

void HidrawBackend::start (DeviceSink& sinkToUse)
{
    stop();
    sink = &sinkToUse;

    if (!watch.loadTable())
        return;

    udevContext = makeUdevContext();
    wakeFd.reset (::eventfd (0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (udevContext == nullptr || !wakeFd.valid())
    {
        std::fprintf (stderr, "kelhidcom: serving no USB devices: %s\n",
                      udevContext == nullptr ? "udev is not available" : std::strerror (errno));
        stop();
        return;
    }
    readBuffer.resize (readBufferSize);
    stopping = false;

    // The monitor comes first, so that a node added while the present ones are listed is seen.
    openMonitor();
    watch.startSleepCheck();
    nextRescan = Clock::now() + DeviceWatch::rescanInterval;

    for (const auto& info : listHidrawNodes (udevContext.get()))
    {
        Node node;
        node.info = info;
        node.entry = watch.match (info.vendor, info.product, info.interfaceNumber, info.usage());
        // The grace counts from the node's last change and not from now, so a refusal by a node
        // that has long been there is reported without delay.
        if (node.entry)
            node.permissionUntil =
                Clock::now() + permissionTimeLeft (info.devnode, permissionWindow);
        nodes.push_back (std::move (node));
    }
    for (auto& node : nodes)
        if (node.entry)
            attempt (node);
    reportNodelessDevices();

    // A node that has only just appeared gets its second of grace before this returns, so
    // that a program that looks for its device right after starting finds it.
    for (;;)
    {
        // Sleeps until the earliest retry among the nodes still in their grace. This ends because
        // notReady sets awaitingPermission only before permissionUntil, and each attempt clears it
        // first.
        std::optional<Clock::time_point> next;
        for (const auto& node : nodes)
            if (node.awaitingPermission && node.retryAt && (!next || *node.retryAt < *next))
                next = node.retryAt;
        if (!next)
            break;
        std::this_thread::sleep_until (*next);
        retryDue (nodes, [this] (Node& node) { attempt (node); });
    }
    dropForgotten (nodes);

    // Without a thread nothing would serve the opened devices, so stop closes them and releases
    // the rest.
    if (!startServing (thread, "USB devices", [this] { run(); }))
        stop();
}

// Also cleans up after a start that failed halfway, when there is no thread to join. It must not
// be called from the serving thread, and so not from a sink call made there, because that thread
// cannot join itself.
void HidrawBackend::stop()
{
    if (thread.joinable())
    {
        // The flag is set before the wake-up, so that the loop finds it once poll returns. Nothing
        // reads the eventfd, so it stays readable and a wake-up that comes before poll is not
        // lost.
        stopping = true;
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto written = ::write (wakeFd.get(), &one, sizeof (one));
        thread.join();
    }
    // From here on the nodes have no other user: the thread that worked on them has ended.
    for (auto& node : nodes)
        close (node, false);
    nodes.clear();
    if (monitor != nullptr)
        udev_monitor_unref (monitor);
    monitor = nullptr;
    udevContext.reset();
    wakeFd.reset();
    watch.clearTable();
    sink = nullptr;
}

void HidrawBackend::openMonitor()
{
    // A null monitor is what switches the loop to rescanning, whether that was asked for or the
    // monitor could not be set up.
    if (rescanWanted())
        return;
    // The "udev" source delivers an event after udev has run its rules for it; the "kernel" source
    // would deliver it before.
    monitor = udev_monitor_new_from_netlink (udevContext.get(), "udev");
    if (monitor != nullptr &&
        (udev_monitor_filter_add_match_subsystem_devtype (monitor, "hidraw", nullptr) < 0 ||
         udev_monitor_enable_receiving (monitor) < 0))
    {
        udev_monitor_unref (monitor);
        monitor = nullptr;
    }
}

// Passes over forgotten nodes, so that a device that returns under the same syspath gets a new
// entry while the old one still waits to be dropped. The pointer holds only until nodes grows or
// shrinks.
HidrawBackend::Node* HidrawBackend::find (const std::string& syspath)
{
    for (auto& node : nodes)
        if (!node.forget && node.info.syspath == syspath)
            return &node;
    return nullptr;
}

void HidrawBackend::tell (Node& node, const Diagnosis& diagnosis)
{
    DeviceWatch::tell (node.said, node.info.devnode, node.info.vendor, node.info.product,
                       diagnosis);
}

// Decides whether a refusal is reported and when the node is tried again. States other than
// permissionDenied and inUse get no retry time here.
void HidrawBackend::notReady (Node& node, const Diagnosis& diagnosis, Clock::time_point now)
{
    const bool denied = diagnosis.state == DeviceState::permissionDenied;
    if (denied && now < node.permissionUntil)
    {
        // udev may still be setting the node's rights: nothing is said yet.
        node.retryAt = std::min (now + permissionRetry, node.permissionUntil);
        node.awaitingPermission = true;
        return;
    }
    tell (node, diagnosis);
    if (denied)
        node.retryAt = now + deniedRetry;
    else if (diagnosis.state == DeviceState::inUse)
        node.retryAt = now + DeviceWatch::inUseRetry;
}

void HidrawBackend::openFailed (Node& node, int error, Clock::time_point now)
{
    if (const auto diagnosis = diagnoseOpenError (error, node.info))
        notReady (node, *diagnosis, now);
    else
        node.forget = true; // going: its removal follows
}

// Tries to bring a node into service: diagnose, open, lock, settle the framing, open for writing,
// then offer it to the sink. Each early return closes the descriptor in fd and so gives up the
// lock. The node's own fields are filled in only at the end, so a node with a link is always
// complete.
void HidrawBackend::attempt (Node& node)
{
    // Cleared first, so that a retry time is left afterwards only if this attempt sets one.
    node.retryAt.reset();
    node.awaitingPermission = false;
    if (node.forget || !node.entry || node.link != nullptr)
        return;

    // First what list and the desktop tool would see; opening then finds the same, unless the
    // node changed in between.
    const auto now = Clock::now();
    const auto seen = diagnoseNode (node.info, *node.entry);
    if (!seen)
    {
        node.forget = true; // going: its removal follows
        return;
    }
    if (seen->state != DeviceState::ok)
    {
        notReady (node, *seen, now);
        return;
    }

    const auto& path = node.info.devnode;
    // O_NONBLOCK is what lets readFrom read until the queue is empty without hanging the thread
    // that serves the other devices.
    UniqueFd fd (::open (path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (!fd.valid())
    {
        openFailed (node, errno, now);
        return;
    }

    // The lock is on the node itself, so any user who can open it can take it, and two
    // programs of ours never share a device.
    if (::flock (fd.get(), LOCK_EX | LOCK_NB) != 0)
    {
        // Saved at once, because the calls below may change errno. Only EWOULDBLOCK means that
        // somebody else holds the lock; other errors are treated like a failed open.
        const int error = errno;
        std::optional<Holder> holder;
        struct stat info
        {
        };
        if (error == EWOULDBLOCK && ::fstat (fd.get(), &info) == 0)
            holder = lockHolder (info.st_dev, info.st_ino);
        if (error == EWOULDBLOCK)
            notReady (node, diagnoseInUse (std::move (holder)), now);
        else
            openFailed (node, error, now);
        return;
    }

    const auto decision = decideFraming (node.info.descriptor, *node.entry);
    if (!decision.framing)
    {
        notReady (node, diagnoseFraming (node.info, *node.entry), now);
        return;
    }

    // The writer has a descriptor of its own, so that a write stuck in the kernel holds up
    // neither reading nor closing.
    const int writeFd = ::open (path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
    if (writeFd < 0)
    {
        openFailed (node, errno, now);
        return;
    }
    auto link = HidrawLink::create (writeFd, *decision.framing);
    if (link == nullptr)
    {
        Diagnosis diagnosis;
        diagnosis.state = DeviceState::cannotOpen;
        diagnosis.cause = "no thread for writing can be started";
        tell (node, diagnosis);
        return;
    }

    tell (node, Diagnosis{});
    // Until this returns the node has no link, so no input can reach the sink before the sink has
    // given the device its number.
    const auto number = sink->deviceArrived (node.entry->type, link);
    if (number < 0)
    {
        // The sink did not take the device. No retry time is set, so the node stays listed but
        // unserved.
        link->disconnect();
        return;
    }
    node.readFd = std::move (fd);
    node.link = std::move (link);
    node.number = number;
    node.framing = *decision.framing;
}

void HidrawBackend::close (Node& node, bool notify)
{
    node.readFd.reset(); // and with it the lock, before the device is tried again
    disconnect (node, sink, notify);
}

void HidrawBackend::nodeAdded (udev_device* device, Clock::time_point permissionUntil)
{
    auto info = describeHidrawNode (device);
    if (!info)
        return;
    // The same syspath can be reported again, as a change or because the device was listed after
    // the monitor started. A node in service is left alone, so such an event does not interrupt
    // it.
    if (auto* known = find (info->syspath))
    {
        if (known->link != nullptr)
            return;
        // Changed (udevadm trigger, a new rule): look again at once.
        known->info = std::move (*info);
        known->permissionUntil = permissionUntil;
        attempt (*known);
        return;
    }

    // A node that matches no table entry is kept too. That way a rescan knows it and does not
    // describe it again each time.
    Node node;
    node.entry = watch.match (info->vendor, info->product, info->interfaceNumber, info->usage());
    node.info = std::move (*info);
    node.permissionUntil = permissionUntil;
    nodes.push_back (std::move (node));
    // Taken from the list again, since push_back moves the node and may move all the others.
    attempt (nodes.back());
}

void HidrawBackend::nodeRemoved (const std::string& syspath)
{
    if (auto* node = find (syspath))
    {
        close (*node, true);
        // Marked and not erased, because rescan calls this while it goes through nodes.
        node->forget = true;
    }
}

void HidrawBackend::drainMonitor()
{
    // Takes every event that is waiting; receiving gives null once there are none.
    while (UdevDevice device{udev_monitor_receive_device (monitor)})
    {
        const char* action = udev_device_get_action (device.get());
        const char* syspath = udev_device_get_syspath (device.get());
        if (action == nullptr || syspath == nullptr)
            continue;
        // Actions other than remove, add and change are ignored.
        if (std::strcmp (action, "remove") == 0)
            nodeRemoved (syspath);
        else if (std::strcmp (action, "add") == 0 || std::strcmp (action, "change") == 0)
            nodeAdded (device.get(), Clock::now() + permissionWindow);
    }
}

void HidrawBackend::rescan()
{
    // Does the monitor's work by comparison: a known node missing from the list is removed, a
    // listed one that is unknown is added. Known nodes are not read again, so their retries are
    // left to retryDue. A device that could not be described was never added, and is tried again
    // at the next rescan.
    const auto present = listHidrawSyspaths (udevContext.get());
    for (const auto& node : nodes)
        if (!node.forget &&
            std::find (present.begin(), present.end(), node.info.syspath) == present.end())
            nodeRemoved (std::string (node.info.syspath));
    for (const auto& syspath : present)
    {
        if (find (syspath) != nullptr)
            continue;
        if (UdevDevice device{udev_device_new_from_syspath (udevContext.get(), syspath.c_str())})
            nodeAdded (device.get(), Clock::now() + permissionWindow);
    }
}

void HidrawBackend::readFrom (Node& node)
{
    // At most one turn's worth, so that a flooding device cannot starve the others; whatever
    // is left makes the next poll return at once.
    for (int i = 0; i < readsPerTurn && node.link != nullptr; ++i)
    {
        const auto got = ::read (node.readFd.get(), readBuffer.data(), readBuffer.size());
        if (got > 0)
        {
            // Each read returns one report. If unframing leaves nothing of it, the sink hears
            // nothing, but the read still counts towards this turn.
            std::uint8_t report[Framing::maxInputSize];
            const auto size = node.framing.unframeInput (readBuffer.data(),
                                                         static_cast<std::size_t> (got), report);
            if (size > 0)
                sink->inputReceived (node.number, report, size);
            continue;
        }
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return;
        // EIO once an unplugged device's queue is empty, ENODEV: gone.
        close (node, true);
        node.forget = true;
        return;
    }
}

void HidrawBackend::reportNodelessDevices()
{
    // Nodes without a table entry count too: what matters is that the USB device has a node at
    // all. This is why it runs on the full list.
    std::vector<std::string> usbDevicesWithNode;
    for (const auto& node : nodes)
        usbDevicesWithNode.push_back (node.info.usbSyspath);
    for (const auto& device :
         nodelessTableDevices (udevContext.get(), watch.deviceTable(), usbDevicesWithNode))
    {
        const auto line = "kelhidcom: " +
                          stateLine (device.path, device.vendor, device.product, device.diagnosis) +
                          "\n";
        std::fputs (line.c_str(), stderr);
    }
}

int HidrawBackend::pollTimeoutMs() const
{
    // The rescan time counts only when there is no monitor; otherwise a device's arrival wakes
    // poll by itself.
    const auto next =
        nextWake (watch, nodes, monitor == nullptr ? std::optional (nextRescan) : std::nullopt);
    if (!next)
        return -1;
    // Rounded up, so that poll does not return just before the deadline and spin: 0.4 ms left
    // becomes 1 ms. A deadline already past gives 0, which makes poll return at once, and -1 above
    // waits without limit.
    const auto left = std::chrono::ceil<std::chrono::milliseconds> (*next - Clock::now());
    return static_cast<int> (std::max<std::int64_t> (0, left.count()));
}

// One round waits, then handles sleep, input, arrivals and removals, and retries, in that order.
// The wait list is rebuilt each round, because any of these steps can open or close a device.
void HidrawBackend::run()
{
    std::vector<pollfd> waits;
    std::vector<std::size_t> polled; // the node behind each device entry of waits
    while (!stopping)
    {
        waits.assign ({{wakeFd.get(), POLLIN, 0}});
        if (monitor != nullptr)
            waits.push_back ({udev_monitor_get_fd (monitor), POLLIN, 0});
        // The devices start at 1 or 2, depending on whether the monitor has an entry; entry k
        // after that belongs to nodes[polled[k]].
        const auto firstDevice = waits.size();
        polled.clear();
        for (std::size_t i = 0; i < nodes.size(); ++i)
        {
            if (nodes[i].link == nullptr)
                continue;
            waits.push_back ({nodes[i].readFd.get(), POLLIN, 0});
            polled.push_back (i);
        }

        // An interrupted wait goes on through the round: every revents is still 0, so only work
        // that is due by time gets done.
        if (::poll (waits.data(), waits.size(), pollTimeoutMs()) < 0 && errno != EINTR)
        {
            ::usleep (static_cast<useconds_t> (DeviceWatch::rescanInterval.count()) * 1000);
            continue;
        }
        if (stopping)
            break;

        reconnectAfterSleep (
            watch, nodes, [this] (Node& node) { close (node, true); },
            [this] (Node& node) { attempt (node); });
        for (std::size_t k = 0; k < polled.size(); ++k)
        {
            auto& node = nodes[polled[k]];
            const auto events = waits[firstDevice + k].revents;
            // The link is checked again because the node may have been closed since the wait list
            // was built.
            if (node.link == nullptr || events == 0)
                continue;
            if ((events & (POLLERR | POLLHUP | POLLNVAL)) != 0)
            {
                // Gone: whatever it sent last is dropped with it.
                close (node, true);
                node.forget = true;
            }
            else
                readFrom (node);
        }
        // With a monitor its entry is always at index 1, right after the wake-up descriptor. It is
        // drained after the device loop, since new nodes may move the list.
        if (monitor != nullptr && (waits[1].revents & POLLIN) != 0)
            drainMonitor();
        if (monitor == nullptr && Clock::now() >= nextRescan)
        {
            nextRescan = Clock::now() + DeviceWatch::rescanInterval;
            rescan();
        }
        retryDue (nodes, [this] (Node& node) { attempt (node); });
        // Comes last, once the indexes in polled are no longer used; dropping nodes shifts those
        // behind them.
        dropForgotten (nodes);
    }
}

} // namespace brevane::kelhidcom

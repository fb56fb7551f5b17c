/*
 * Plays hidraw devices on a umockdev testbed, so that a program can find, open, read, write and
 * lose a device without hardware. Plugging in describes the device to the testbed and attaches a
 * handler whose signals answer the node's reads and writes. Input reports wait in a queue while
 * one byte each on the pseudo terminal wakes pollers; writes are recorded, then completed or held
 * back. One mutex guards the report queues, the recorded writes and the state flags, which the
 * test's calls, the handler's callbacks and the courier thread for delayed input share.
 */
#include "helpers/FakeHidraw.h"

#include <umockdev.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <stdexcept>

#include <fcntl.h>
#include <unistd.h>

namespace brevane::test
{
namespace
{
// Two upper-case digits per byte without separators, as the record's H: line takes them: 06 00 FF
// becomes "0600FF".
std::string hex (const std::vector<std::uint8_t>& bytes)
{
    std::string text;
    char digits[3];
    for (auto b : bytes)
    {
        std::snprintf (digits, sizeof (digits), "%02X", b);
        text += digits;
    }
    return text;
}

// The attribute lets the compiler check the arguments against the pattern. Results longer than 255
// characters are cut, so plugIn joins names and the descriptor as strings instead of passing them
// through here.
__attribute__ ((format (printf, 1, 2))) std::string format (const char* pattern, ...)
{
    char text[256];
    va_list arguments;
    va_start (arguments, pattern);
    std::vsnprintf (text, sizeof (text), pattern, arguments);
    va_end (arguments);
    return text;
}
} // namespace

//==============================================================================
Testbed::Testbed()
    : testbed (umockdev_testbed_new())
{
}

Testbed::~Testbed()
{
    g_object_unref (testbed);
}

std::string Testbed::root() const
{
    // The returned string belongs to the caller, hence the copy and g_free.
    gchar* folder = umockdev_testbed_get_root_dir (testbed);
    std::string path (folder);
    g_free (folder);
    return path;
}

//==============================================================================
FakeHidraw::FakeHidraw (Testbed& testbedToUse, Description descriptionToUse)
    : testbed (testbedToUse)
    , description (std::move (descriptionToUse))
{
}

FakeHidraw::~FakeHidraw()
{
    {
        const std::lock_guard<std::mutex> lock (mutex);
        // Set under the mutex so that the courier cannot miss it between checking the flag and
        // starting to wait.
        closing = true;
        changed.notify_all();
    }
    // The courier exists only if a report was ever delayed. It must end before unplug and the
    // clean-up below, because it writes to the terminal and uses the queues.
    if (courier.joinable())
        courier.join();
    if (plugged)
        unplug();
    for (auto* handler : handlers)
        g_object_unref (handler);
    for (int fd : keptSlaves)
        ::close (fd);
}

// Does nothing while plugged. Each new plug-in takes a number from the testbed and derives all
// names from it: number 0 with interface 0 and IDs 1234:5678 gives hidraw0, USB device 1-1,
// interface 1-1:1.0 and HID device 0003:1234:5678.0001.
void FakeHidraw::plugIn()
{
    if (plugged)
        return;
    const auto number = static_cast<unsigned> (testbed.takeNodeNumber());
    node = "hidraw" + std::to_string (number);
    const auto usb = "1-" + std::to_string (number + 1);
    usbPath = "/devices/pci0000:00/0000:00:14.0/usb1/" + usb;
    const auto interface =
        usbPath + "/" + usb + ":1." + std::to_string (description.interfaceNumber);
    const auto hid = interface + format ("/0003:%04X:%04X.%04X", description.vendor,
                                         description.product, number + 1);
    const auto hidName = hid.substr (hid.rfind ('/') + 1);
    path = hid + "/hidraw/" + node;

    // Four blocks, parents before children: USB device, interface, HID device, hidraw node, each
    // ended by a blank line. The node's device link climbs three levels from its own folder to the
    // interface and comes back down to the HID device.
    const auto record =
        "P: " + usbPath + "\nE: SUBSYSTEM=usb\nE: DEVTYPE=usb_device\n" +
        format ("A: idVendor=%04x\nA: idProduct=%04x\n", description.vendor, description.product) +
        "A: manufacturer=" + description.manufacturer + "\nA: product=" + description.productName +
        "\nA: serial=SN" + std::to_string (number) + "\n\n" + "P: " + interface +
        "\nE: SUBSYSTEM=usb\nE: DEVTYPE=usb_interface\n" +
        format ("A: bInterfaceNumber=%02x\nA: bInterfaceClass=03\n\n",
                static_cast<unsigned> (description.interfaceNumber)) +
        "P: " + hid + "\nE: SUBSYSTEM=hid\n" +
        format ("E: HID_ID=0003:%08X:%08X\n", description.vendor, description.product) +
        "E: HID_NAME=" + description.manufacturer + " " + description.productName + "\n" +
        "H: report_descriptor=" + hex (description.descriptor) + "\n\n" + "P: " + path +
        "\nE: SUBSYSTEM=hidraw\nE: DEVNAME=/dev/" + node + "\nN: " + node + "\n" +
        format ("A: dev=241:%u\n", 200 + number) + "L: device=../../../" + hidName + "\n\n";

    if (!description.hidrawNode)
    {
        // Cutting at the HID block leaves the USB device and its interface: a device that is on
        // the bus but has no hidraw node.
        const auto usbOnly = record.substr (0, record.find ("P: " + hid));
        GError* error = nullptr;
        if (!umockdev_testbed_add_from_string (testbed.get(), usbOnly.c_str(), &error))
            throw std::runtime_error (std::string ("cannot add the fake device: ") +
                                      error->message);
        // With path equal to usbPath, unplug removes the device once instead of twice.
        path = usbPath;
        plugged = true;
        return;
    }

    // The handler first: the "add" uevent goes out with the device, and a node opened before
    // its handler is there would be a plain pseudo terminal.
    auto* handler = umockdev_ioctl_base_new();
    // Passes this as the user data, which the static callbacks receive as self; the object must
    // therefore stay at its address while the handler is in use.
    const auto connect = [handler, this] (const char* signal, GCallback callback)
    { g_signal_connect_data (handler, signal, callback, this, nullptr, GConnectFlags{}); };
    connect ("handle-read", reinterpret_cast<GCallback> (&FakeHidraw::onRead));
    connect ("handle-write", reinterpret_cast<GCallback> (&FakeHidraw::onWrite));
    connect ("client-connected", reinterpret_cast<GCallback> (&FakeHidraw::onConnected));
    handlers.push_back (handler);
    GError* error = nullptr;
    if (!umockdev_testbed_attach_ioctl (testbed.get(), ("/dev/" + node).c_str(), handler, &error))
        throw std::runtime_error ("cannot attach the fake hidraw handler");

    {
        // Reset before the device is added: a program may open the node as soon as the event goes
        // out, and its reads would fail while gone is still set.
        const std::lock_guard<std::mutex> lock (mutex);
        gone = false;
        inputs.clear();
    }
    if (!umockdev_testbed_add_from_string (testbed.get(), record.c_str(), &error))
        throw std::runtime_error (std::string ("cannot add the fake device: ") + error->message);
    master = umockdev_testbed_get_dev_fd (testbed.get(), ("/dev/" + node).c_str());
    // Held open until the testbed goes, so that the kernel never hands this pseudo terminal's
    // number to a later node of the same testbed (umockdev cannot take that).
    keptSlaves.push_back (::open (realNode().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC));
    plugged = true;
}

void FakeHidraw::unplug (bool withEvent)
{
    if (!plugged)
        return;
    {
        const std::lock_guard<std::mutex> lock (mutex);
        // Set before anything is removed, so that reads, writes and new reports are refused from
        // here on. Reports waiting in inputs are lost.
        gone = true;
        inputs.clear();
    }
    // Writers still blocked by holdWrites get ENODEV instead of waiting forever.
    releaseHeld (-1, ENODEV);
    // The event goes out while the device is still in the testbed, since umockdev builds it from
    // the entries there.
    if (withEvent)
        umockdev_testbed_uevent (testbed.get(), ("/sys" + path).c_str(), "remove");
    // As the kernel does it: the whole USB device leaves sysfs, then every open descriptor sees
    // the hang-up, so that whoever learns of the unplug finds nothing of it left in sysfs.
    umockdev_testbed_remove_device (testbed.get(), ("/sys" + path).c_str());
    if (path != usbPath)
        umockdev_testbed_remove_device (testbed.get(), ("/sys" + usbPath).c_str());
    if (master >= 0)
    {
        // dup2 closes the terminal's master end, which causes the hang-up, yet keeps the
        // descriptor number in master valid.
        const int null = ::open ("/dev/null", O_RDWR | O_CLOEXEC);
        ::dup2 (null, master);
        ::close (null);
    }
    plugged = false;
}

std::string FakeHidraw::devnode() const
{
    return "/dev/" + node;
}

std::string FakeHidraw::syspath() const
{
    return "/sys" + path;
}

std::string FakeHidraw::realNode() const
{
    // readlink adds no terminator, so the length it returns bounds the string. If the link cannot
    // be read, its own path is returned.
    char target[256] = {};
    const auto link = testbed.root() + "/dev/" + node;
    const auto length = ::readlink (link.c_str(), target, sizeof (target) - 1);
    return length > 0 ? std::string (target, static_cast<std::size_t> (length)) : link;
}

// Called with the mutex held, so that the bytes on the terminal and the queue change together.
// Zero bytes write nothing.
void FakeHidraw::ring (std::size_t bytes)
{
    // One byte on the pseudo terminal per report waiting: poll() on the node watches the
    // terminal, not the handler.
    const std::vector<char> doorbell (bytes, 'r');
    if (!doorbell.empty()) [[maybe_unused]]
        auto ignored = ::write (master, doorbell.data(), doorbell.size());
}

void FakeHidraw::sendInput (const Bytes& report, std::chrono::milliseconds after)
{
    const std::lock_guard<std::mutex> lock (mutex);
    if (gone)
        return;
    // Sent at once only if no delayed report is waiting; otherwise it would overtake reports sent
    // earlier.
    if (after.count() <= 0 && later.empty())
    {
        inputs.push_back (report);
        ring (1);
        return;
    }
    auto due = std::chrono::steady_clock::now() + after;
    // Keeps later sorted by due time and in sending order: if one report is due at 50 ms, a second
    // one that would be due at 30 ms is moved to 50 ms.
    if (!later.empty() && later.back().first > due)
        due = later.back().first;
    later.emplace_back (due, report);
    if (!courier.joinable())
        courier = std::thread ([this] { deliverLater(); });
    changed.notify_all();
}

// Runs on the courier thread. Reports still waiting when closing is set are never delivered.
void FakeHidraw::deliverLater()
{
    std::unique_lock<std::mutex> lock (mutex);
    while (!closing)
    {
        if (later.empty())
        {
            changed.wait (lock);
            continue;
        }
        // The condition variable is shared with recorded writes and opens, so many wake-ups do not
        // concern this thread; only reaching the due time leads on to delivery.
        if (changed.wait_until (lock, later.front().first) == std::cv_status::no_timeout)
            continue; // something changed: look again
        // A report that falls due while the device is unplugged is dropped, since it leaves the
        // queue either way.
        if (!gone)
        {
            inputs.push_back (std::move (later.front().second));
            ring (1);
        }
        later.pop_front();
    }
}

// While holding, writes are recorded but their callers stay blocked. Clearing the flag before the
// release matters: a write arriving afterwards completes normally instead of joining the held ones
// too late.
void FakeHidraw::holdWrites (bool hold)
{
    {
        const std::lock_guard<std::mutex> lock (mutex);
        holding = hold;
    }
    if (!hold)
        releaseHeld (0, 0);
}

// A negative result fails each held write with the given error; otherwise each reports its own
// full length, so a held 64-byte write returns 64. The responder is not called for these writes.
void FakeHidraw::releaseHeld (long result, int error)
{
    std::vector<UMockdevIoctlClient*> release;
    {
        const std::lock_guard<std::mutex> lock (mutex);
        // Taken out under the lock and completed outside it, so umockdev is not called with the
        // mutex held.
        release.swap (held);
    }
    for (auto* client : release)
    {
        auto* arg = umockdev_ioctl_client_get_arg (client);
        umockdev_ioctl_client_complete (client, result < 0 ? result : arg->data_len, error);
        g_object_unref (client);
    }
}

void FakeHidraw::setResponder (Responder newResponder)
{
    const std::lock_guard<std::mutex> lock (mutex);
    responder = std::move (newResponder);
}

std::vector<FakeHidraw::Bytes> FakeHidraw::written() const
{
    const std::lock_guard<std::mutex> lock (mutex);
    return writes;
}

std::size_t FakeHidraw::writtenCount() const
{
    const std::lock_guard<std::mutex> lock (mutex);
    return writes.size();
}

// Counts every open so far, not the descriptors open now: nothing lowers it.
int FakeHidraw::openCount() const
{
    const std::lock_guard<std::mutex> lock (mutex);
    return opens;
}

// The count is a total since the object was made, not since this call. Returns false if the limit
// passes first.
bool FakeHidraw::waitForWrites (std::size_t count, std::chrono::milliseconds limit)
{
    std::unique_lock<std::mutex> lock (mutex);
    return changed.wait_for (lock, limit, [&] { return writes.size() >= count; });
}

bool FakeHidraw::waitForOpens (int count, std::chrono::milliseconds limit)
{
    std::unique_lock<std::mutex> lock (mutex);
    return changed.wait_for (lock, limit, [&] { return opens >= count; });
}

// Answers one read with at most one report. Returning TRUE tells umockdev that the request has
// been dealt with.
int FakeHidraw::onRead (UMockdevIoctlBase*, UMockdevIoctlClient* client, void* self)
{
    auto& device = *static_cast<FakeHidraw*> (self);
    std::unique_lock<std::mutex> lock (device.mutex);
    if (device.gone)
    {
        umockdev_ioctl_client_complete (client, -1, EIO);
        return TRUE;
    }
    // Empty the doorbell with the caller's own read of the terminal, then ring again for
    // the reports still waiting after this one.
    int error = 0;
    // With three reports waiting there are three bytes; a large enough read takes them all, one
    // report is handed out, and two bytes are rung again.
    umockdev_ioctl_client_execute (client, &error, nullptr);
    if (device.inputs.empty())
    {
        umockdev_ioctl_client_complete (client, -1, EAGAIN);
        return TRUE;
    }
    auto report = std::move (device.inputs.front());
    device.inputs.pop_front();
    device.ring (device.inputs.size());
    auto* arg = umockdev_ioctl_client_get_arg (client);
    // A report longer than the caller's buffer is cut and the rest is lost: of 64 bytes, a 16-byte
    // read gets the first 16.
    const auto size = std::min (report.size(), static_cast<std::size_t> (arg->data_len));
    umockdev_ioctl_data_update (arg, 0, report.data(), static_cast<int> (size));
    umockdev_ioctl_client_complete (client, static_cast<long> (size), 0);
    return TRUE;
}

int FakeHidraw::onWrite (UMockdevIoctlBase*, UMockdevIoctlClient* client, void* self)
{
    auto& device = *static_cast<FakeHidraw*> (self);
    auto* arg = umockdev_ioctl_client_get_arg (client);
    // Copied because the responder needs the bytes after the request has been completed.
    const Bytes bytes (arg->data, arg->data + arg->data_len);
    Responder respond;
    {
        const std::lock_guard<std::mutex> lock (device.mutex);
        if (device.gone)
        {
            umockdev_ioctl_client_complete (client, -1, ENODEV);
            return TRUE;
        }
        device.writes.push_back (bytes);
        device.changed.notify_all();
        if (device.holding)
        {
            // The extra reference keeps the client alive after this callback returns; releaseHeld
            // gives it back.
            device.held.push_back (static_cast<UMockdevIoctlClient*> (g_object_ref (client)));
            return TRUE;
        }
        // Copied so that it can run without the mutex: a responder that calls sendInput would
        // otherwise deadlock on it.
        respond = device.responder;
    }
    // Completed before the responder runs, so the writer does not wait for the device's answer to
    // be prepared.
    umockdev_ioctl_client_complete (client, arg->data_len, 0);
    if (respond)
        respond (device, bytes);
    return TRUE;
}

void FakeHidraw::onConnected (UMockdevIoctlBase*, UMockdevIoctlClient*, void* self)
{
    auto& device = *static_cast<FakeHidraw*> (self);
    const std::lock_guard<std::mutex> lock (device.mutex);
    ++device.opens;
    device.changed.notify_all();
}

} // namespace brevane::test

#include "windows/HidBackend.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include <windows.h>

#include <dbt.h>

extern "C"
{
#include <hidsdi.h>
}

namespace brevane::kelhidcom
{
namespace
{
constexpr const wchar_t* watchWindowClass = L"kelhidcom device watch";

LRESULT CALLBACK watchProcedure (HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_DEVICECHANGE &&
        (wParam == DBT_DEVICEARRIVAL || wParam == DBT_DEVICEREMOVECOMPLETE))
    {
        if (auto* backend =
                reinterpret_cast<HidBackend*> (GetWindowLongPtrW (window, GWLP_USERDATA)))
            backend->changed = true;
        return TRUE;
    }
    return DefWindowProcW (window, message, wParam, lParam);
}

/** The module this code is in: the library's DLL, not the program that loaded it. */
HINSTANCE thisModule()
{
    HMODULE module = nullptr;
    GetModuleHandleExW (GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                            GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                        reinterpret_cast<LPCWSTR> (&watchProcedure), &module);
    return module;
}

/** A message-only window that the system tells of HID interfaces coming and going, with its
    registration; both null when the system sends no such notices. Lives on the thread that
    made it. */
struct InterfaceNotices
{
    explicit InterfaceNotices (HidBackend& backend)
    {
        module = thisModule();
        WNDCLASSEXW type{};
        type.cbSize = sizeof (type);
        type.lpfnWndProc = watchProcedure;
        type.hInstance = module;
        type.lpszClassName = watchWindowClass;
        RegisterClassExW (&type); // fails harmlessly when a watch before this one registered it
        window = CreateWindowExW (0, watchWindowClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                  module, nullptr);
        if (window == nullptr)
            return;
        SetWindowLongPtrW (window, GWLP_USERDATA, reinterpret_cast<LONG_PTR> (&backend));

        DEV_BROADCAST_DEVICEINTERFACE_W filter{};
        filter.dbcc_size = sizeof (filter);
        filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
        HidD_GetHidGuid (&filter.dbcc_classguid);
        registration = RegisterDeviceNotificationW (window, &filter, DEVICE_NOTIFY_WINDOW_HANDLE);
    }

    ~InterfaceNotices()
    {
        if (registration != nullptr)
            UnregisterDeviceNotification (registration);
        if (window != nullptr)
            DestroyWindow (window);
        // So that no class is left pointing into the library once it is unloaded; this fails
        // harmlessly while another watch still has a window of it.
        UnregisterClassW (watchWindowClass, module);
    }

    bool active() const { return registration != nullptr; }

    HINSTANCE module = nullptr;
    HWND window = nullptr;
    HDEVNOTIFY registration = nullptr;
};
class SystemSleepClock final : public SleepClock
{
public:
    std::chrono::nanoseconds sleptSinceBoot() const override
    {
        // The tick count goes on while the system sleeps; the unbiased interrupt time (in
        // units of 100 ns) does not.
        ULONGLONG awake = 0;
        QueryUnbiasedInterruptTime (&awake);
        return std::chrono::milliseconds (GetTickCount64()) -
               std::chrono::nanoseconds (awake * 100);
    }
};
} // namespace

std::shared_ptr<SleepClock> makeSystemSleepClock()
{
    return std::make_shared<SystemSleepClock>();
}

HidBackend::HidBackend (std::shared_ptr<SleepClock> clockToUse)
    : watch (std::move (clockToUse))
{
}

HidBackend::~HidBackend()
{
    stop();
}

void HidBackend::start (DeviceSink& sinkToUse)
{
    stop();
    sink = &sinkToUse;

    if (!watch.loadTable())
        return;

    wake.reset (CreateEventW (nullptr, FALSE, FALSE, nullptr));
    if (!wake.valid())
    {
        std::fprintf (stderr, "kelhidcom: serving no USB devices: %s\n",
                      systemErrorText (GetLastError()).c_str());
        stop();
        return;
    }
    stopping = false;
    changed = false;
    nextRescan = Clock::now() + DeviceWatch::rescanInterval;
    watch.startSleepCheck();

    for (const auto& path : listHidInterfacePaths())
        nodeAdded (path);

    if (!startServing (thread, "USB devices", [this] { run(); }))
        stop();
}

void HidBackend::stop()
{
    if (thread.joinable())
    {
        stopping = true;
        SetEvent (wake.get());
        thread.join();
    }
    // Links first: a device's thread may be about to set the wake event.
    for (auto& node : nodes)
        disconnect (node, sink, false);
    nodes.clear();
    wake.reset();
    watch.clearTable();
    sink = nullptr;
}

void HidBackend::tell (Node& node, const Diagnosis& diagnosis)
{
    DeviceWatch::tell (node.said, node.info.path, node.info.vendor, node.info.product, diagnosis);
}

void HidBackend::attempt (Node& node)
{
    node.retryAt.reset();
    if (node.forget || !node.entry || node.link != nullptr)
        return;

    const auto decision = decideFraming (node.info.lengths, *node.entry);
    if (!decision.framing)
    {
        Diagnosis diagnosis;
        diagnosis.state = DeviceState::unsupportedFraming;
        diagnosis.cause = decision.whyNot;
        tell (node, diagnosis);
        return;
    }

    // Shared for reading and writing, as other programs that talk to HID devices open them, so
    // that neither locks the other out; one that shares with nobody makes this fail.
    const auto path = std::filesystem::u8path (node.info.path).wstring();
    const HANDLE handle =
        CreateFileW (path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                     nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
    {
        const auto diagnosis = diagnoseOpenFailure (GetLastError());
        if (!diagnosis)
        {
            node.forget = true; // going: the next look finds it gone
            return;
        }
        tell (node, *diagnosis);
        if (diagnosis->state == DeviceState::inUse)
            node.retryAt = Clock::now() + DeviceWatch::inUseRetry;
        return;
    }

    // The number is known only once the device is announced; input that comes before is
    // dropped, as nothing the device sends before then can answer anything written to it.
    auto number = std::make_shared<std::atomic<std::int32_t>> (-1);
    auto* const target = sink;
    const HANDLE wakeEvent = wake.get();
    auto link = HidLink::create (
        handle, *decision.framing,
        [target, number] (const std::uint8_t* data, std::size_t size)
        {
            if (const auto n = number->load(); n >= 0)
                target->inputReceived (n, data, size);
        },
        [wakeEvent] { SetEvent (wakeEvent); });
    if (link == nullptr)
    {
        Diagnosis diagnosis;
        diagnosis.state = DeviceState::cannotOpen;
        diagnosis.cause = "no thread for its reports can be started";
        tell (node, diagnosis);
        return;
    }

    tell (node, Diagnosis{});
    const auto given = sink->deviceArrived (node.entry->type, link);
    if (given < 0)
    {
        link->disconnect();
        return;
    }
    number->store (given);
    node.link = std::move (link);
    node.number = given;
}

void HidBackend::nodeAdded (const std::string& path)
{
    auto info = describeHidInterface (path);
    if (!info)
        return;
    Node node;
    node.entry = watch.match (info->vendor, info->product, info->interfaceNumber, info->usage);
    node.info = std::move (*info);
    nodes.push_back (std::move (node));
    attempt (nodes.back());
}

void HidBackend::rescan()
{
    const auto present = listHidInterfacePaths();
    for (auto& node : nodes)
        if (!node.forget &&
            std::find (present.begin(), present.end(), node.info.path) == present.end())
        {
            disconnect (node, sink, true);
            node.forget = true;
        }
    for (const auto& path : present)
    {
        const bool known =
            std::any_of (nodes.begin(), nodes.end(),
                         [&path] (const Node& n) { return !n.forget && n.info.path == path; });
        if (!known)
            nodeAdded (path);
    }
}

void HidBackend::reapFailed()
{
    // A device whose reads fail has gone, or broken: it is removed now, and the look that
    // follows forgets it if it has gone. One still there is opened again, as a new device, no
    // sooner than one that another program holds, so that a broken one cannot keep this thread
    // busy.
    for (auto& node : nodes)
        if (node.link != nullptr && node.link->hasFailed())
        {
            disconnect (node, sink, true);
            node.retryAt = Clock::now() + DeviceWatch::inUseRetry;
            changed = true;
        }
}

unsigned long HidBackend::waitTimeoutMs (bool notified) const
{
    const auto next = nextWake (watch, nodes, notified ? std::nullopt : std::optional (nextRescan));
    if (!next)
        return INFINITE;
    const auto left = std::chrono::ceil<std::chrono::milliseconds> (*next - Clock::now());
    return static_cast<unsigned long> (std::max<std::int64_t> (0, left.count()));
}

void HidBackend::run()
{
    const InterfaceNotices notices (*this);
    const bool notified = notices.active();
    while (!stopping)
    {
        const HANDLE waits[] = {wake.get()};
        MsgWaitForMultipleObjects (1, waits, FALSE, waitTimeoutMs (notified), QS_ALLINPUT);
        MSG message;
        while (PeekMessageW (&message, nullptr, 0, 0, PM_REMOVE))
        {
            TranslateMessage (&message);
            DispatchMessageW (&message);
        }
        if (stopping)
            break;

        if (Clock::now() >= watch.nextSleepCheck())
            reconnectAfterSleep (
                watch, nodes, [this] (Node& node) { disconnect (node, sink, true); },
                [this] (Node& node) { attempt (node); });
        reapFailed();
        if (changed.exchange (false) || (!notified && Clock::now() >= nextRescan))
        {
            nextRescan = Clock::now() + DeviceWatch::rescanInterval;
            rescan();
        }
        retryDue (nodes, [this] (Node& node) { attempt (node); });
        dropForgotten (nodes);
    }
}

} // namespace brevane::kelhidcom

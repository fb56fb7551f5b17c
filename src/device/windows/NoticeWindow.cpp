#include "device/NoticeWindow.h"
#include "device/HidUtil.h"

#include <juce_events/juce_events.h>

#include <windows.h>

#include <atomic>

namespace brevane
{

KelHidModule programModuleHandle() noexcept
{
    return GetModuleHandleA (nullptr);
}

namespace
{
// The window a procedure is running for, so that the default procedure can be given it even
// when the procedure has destroyed (and deleted) the NoticeWindow meanwhile.
thread_local HWND windowBeingServed = nullptr;

LRESULT CALLBACK noticeWindowProcedure (HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto* window = reinterpret_cast<NoticeWindow*> (GetWindowLongPtrA (hwnd, GWLP_USERDATA));
    if (window == nullptr)
        return DefWindowProcA (hwnd, message, wParam, lParam);

    const auto outer = windowBeingServed;
    windowBeingServed = hwnd;
    const auto result = window->deliver (message, wParam, lParam);
    windowBeingServed = outer;
    return static_cast<LRESULT> (result);
}
} // namespace

struct NoticeWindow::Native
{
    HWND hwnd = nullptr;
    HINSTANCE module = nullptr;
    std::atomic<bool> alive{false};
};

std::unique_ptr<NoticeWindow> NoticeWindow::create (const juce::String& titleToUse,
                                                    Procedure procedureToUse)
{
    if (procedureToUse == nullptr || juce::MessageManager::getInstanceWithoutCreating() == nullptr)
        return nullptr;

    std::unique_ptr<NoticeWindow> window (new NoticeWindow (titleToUse, procedureToUse));
    auto& native = *window->native;
    native.module = GetModuleHandleA (nullptr);
    const auto name = titleToUse.toStdString();

    WNDCLASSA windowClass{};
    windowClass.lpfnWndProc = noticeWindowProcedure;
    windowClass.hInstance = native.module;
    windowClass.lpszClassName = name.c_str();
    RegisterClassA (&windowClass); // a second window of the class finds it registered already

    native.hwnd = CreateWindowExA (0, name.c_str(), name.c_str(), WS_OVERLAPPEDWINDOW | WS_DISABLED,
                                   0, 0, 0, 0, nullptr, nullptr, native.module, nullptr);
    if (native.hwnd == nullptr)
        return nullptr;
    ShowWindow (native.hwnd, SW_HIDE);
    SetWindowLongPtrA (native.hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR> (window.get()));
    native.alive = true;
    return window;
}

NoticeWindow::NoticeWindow (const juce::String& titleToUse, Procedure procedureToUse)
    : title (titleToUse)
    , procedure (procedureToUse)
    , native (std::make_unique<Native>())
{
}

NoticeWindow::~NoticeWindow()
{
    destroy();
}

bool NoticeWindow::post (std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam)
{
    return native->alive.load() &&
           PostMessageA (native->hwnd, message, static_cast<WPARAM> (wParam),
                         static_cast<LPARAM> (lParam)) != 0;
}

void NoticeWindow::destroy()
{
    if (!native->alive.exchange (false))
        return;
    // Messages still queued for the window find no procedure, and then no window at all.
    SetWindowLongPtrA (native->hwnd, GWLP_USERDATA, 0);
    DestroyWindow (native->hwnd);
    UnregisterClassA (title.toRawUTF8(), native->module); // fails while others of it remain
}

bool NoticeWindow::isAlive() const noexcept
{
    return native->alive.load();
}

KelHidWindow NoticeWindow::getHandle() noexcept
{
    return native->hwnd;
}

NoticeWindow* NoticeWindow::fromHandle (KelHidWindow handle) noexcept
{
    // Only a window of this process with our procedure keeps a NoticeWindow in its user data.
    DWORD process = 0;
    if (handle == nullptr || GetWindowThreadProcessId (handle, &process) == 0 ||
        process != GetCurrentProcessId() ||
        GetWindowLongPtrA (handle, GWLP_WNDPROC) !=
            reinterpret_cast<LONG_PTR> (&noticeWindowProcedure))
        return nullptr;
    return reinterpret_cast<NoticeWindow*> (GetWindowLongPtrA (handle, GWLP_USERDATA));
}

std::intptr_t NoticeWindow::defaultProcedure (NoticeWindow&, std::uint32_t message,
                                              std::uintptr_t wParam, std::intptr_t lParam) noexcept
{
    if (windowBeingServed == nullptr)
        return 0;
    return static_cast<std::intptr_t> (DefWindowProcA (
        windowBeingServed, message, static_cast<WPARAM> (wParam), static_cast<LPARAM> (lParam)));
}

} // namespace brevane

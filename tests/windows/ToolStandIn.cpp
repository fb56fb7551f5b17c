// Stands in for a desktop tool that does not quit: it holds the tool's single-instance mutex and
// shows a window of the tool's title that ignores the quit request, until it is ended from
// outside. The installer's test runs it (installer.sh).
#include <windows.h>

int main()
{
    const auto mutex = CreateMutexA (nullptr, FALSE, "Tarvik Brevane");
    if (mutex == nullptr || GetLastError() == ERROR_ALREADY_EXISTS)
        return 1;
    WNDCLASSA windowClass{};
    windowClass.lpfnWndProc = DefWindowProcA; // the quit request, 0x8001, does nothing there
    windowClass.hInstance = GetModuleHandleA (nullptr);
    windowClass.lpszClassName = "ToolStandIn";
    if (RegisterClassA (&windowClass) == 0 ||
        CreateWindowExA (0, windowClass.lpszClassName, "Tarvik Brevane",
                         WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 200, 100, nullptr, nullptr,
                         windowClass.hInstance, nullptr) == nullptr)
        return 1;
    MSG message;
    while (GetMessageA (&message, nullptr, 0, 0) > 0)
        DispatchMessageA (&message);
    return 0;
}

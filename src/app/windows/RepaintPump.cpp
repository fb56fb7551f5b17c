#include "app/RepaintPump.h"

// DXGI through its C interface, whose table of functions is a structure with named members.
#define CINTERFACE
#include <windows.h>

#include <dxgi.h>

#include <cmath>
#include <mutex>

namespace brevane
{
namespace
{
bool runsUnderWine()
{
    const auto ntdll = GetModuleHandleA ("ntdll.dll");
    return ntdll != nullptr && GetProcAddress (ntdll, "wine_get_version") != nullptr;
}

// Sleeps to the next sixtieth of a second of the system's clock, as a 60 Hz display's blank
// would come.
HRESULT STDMETHODCALLTYPE waitForNextFrame (IDXGIOutput*)
{
    constexpr double frameMs = 1000.0 / 60.0;
    LARGE_INTEGER ticks{}, perSecond{};
    QueryPerformanceCounter (&ticks);
    QueryPerformanceFrequency (&perSecond);
    const auto now =
        1000.0 * static_cast<double> (ticks.QuadPart) / static_cast<double> (perSecond.QuadPart);
    const auto next = (std::floor (now / frameMs) + 1.0) * frameMs;
    Sleep (static_cast<DWORD> (std::ceil (next - now)));
    return S_OK;
}

// The framework waits for the blank on a thread of its own through IDXGIOutput::WaitForVBlank,
// and paints once it comes. Wine 8 does not implement that wait: it fails at once, the thread
// tries again a millisecond later (1,500 times a second, which alone took 3 % of a core), and
// nothing is painted after a window's first paint. Every output of Wine's DXGI shares one table
// of functions; its WaitForVBlank is replaced there, for every output and every thread that
// waits, so that the framework paints as it does on Windows: what was invalidated, once a frame.
//
// (Painting from a timer instead, through performAnyPendingRepaintsNow, repaints every layered
// window whole at every call, pending or not: the four drop-shadow windows around each window,
// which Wine then gave new X positions and hints 60 times a second each.)
void replaceWaitForVBlank()
{
    IDXGIFactory* factory = nullptr;
    if (FAILED (CreateDXGIFactory (IID_IDXGIFactory, reinterpret_cast<void**> (&factory))))
        return; // no DXGI: the framework waits for no blank either
    IDXGIAdapter* adapter = nullptr;
    if (SUCCEEDED (factory->lpVtbl->EnumAdapters (factory, 0, &adapter)))
    {
        IDXGIOutput* output = nullptr;
        if (SUCCEEDED (adapter->lpVtbl->EnumOutputs (adapter, 0, &output)))
        {
            auto* slot = &output->lpVtbl->WaitForVBlank;
            DWORD protection = 0;
            // A Wine that waits for real keeps its own wait.
            if ((*slot) (output) == E_NOTIMPL &&
                VirtualProtect (slot, sizeof *slot, PAGE_READWRITE, &protection))
            {
                *slot = waitForNextFrame;
                VirtualProtect (slot, sizeof *slot, protection, &protection);
            }
            output->lpVtbl->Release (output);
        }
        adapter->lpVtbl->Release (adapter);
    }
    factory->lpVtbl->Release (factory);
}
} // namespace

void provideVerticalBlank()
{
    static std::once_flag once;
    if (runsUnderWine())
        std::call_once (once, replaceWaitForVBlank);
}

} // namespace brevane

#include "app/QuitRequest.h"

#include "text/AppConstants.h"

#include <windows.h>

namespace brevane
{
namespace
{
// The framework's window procedure has no place for a private message, so the quit request is
// taken off the message thread's queue before it is dispatched, for every window of the thread:
// every top-level window of the program, whenever it was made, and in every loop that runs
// (the file dialog's own included).
HHOOK hook = nullptr;
std::function<void (int)> takeRequest;

bool isTopLevelWindowOfOurs (HWND window)
{
    for (int i = 0; i < juce::ComponentPeer::getNumPeers(); ++i)
        if (auto* peer = juce::ComponentPeer::getPeer (i); peer != nullptr &&
                                                           peer->getNativeHandle() == window &&
                                                           peer->getComponent().isOnDesktop())
            return true;
    return false;
}

LRESULT CALLBACK onMessageTaken (int code, WPARAM removal, LPARAM data)
{
    auto& message = *reinterpret_cast<MSG*> (data);
    if (code == HC_ACTION && removal == PM_REMOVE &&
        message.message == static_cast<UINT> (quitRequestMessage) &&
        isTopLevelWindowOfOurs (message.hwnd) && takeRequest)
    {
        message.message = WM_NULL; // handled here; the window's own procedure sees nothing
        takeRequest (quitRequestMessage);
    }
    return CallNextHookEx (hook, code, removal, data);
}
} // namespace

QuitRequestWatcher::QuitRequestWatcher (InstanceGuard& g, std::function<void (int)> callback)
    : guard (g)
    , onRequest (std::move (callback))
{
    takeRequest = onRequest;
    hook = SetWindowsHookExA (WH_GETMESSAGE, onMessageTaken, nullptr, GetCurrentThreadId());
}

QuitRequestWatcher::~QuitRequestWatcher()
{
    if (hook != nullptr)
        UnhookWindowsHookEx (hook);
    hook = nullptr;
    takeRequest = nullptr;
}

} // namespace brevane

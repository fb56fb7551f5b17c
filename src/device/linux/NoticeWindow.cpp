#include "device/NoticeWindow.h"
#include "device/HidUtil.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <dlfcn.h>
#include <mutex>

namespace brevane
{

KelHidModule programModuleHandle() noexcept
{
    // The counterpart of a module instance handle: where the executable is loaded.
    Dl_info info{};
    static const int anchor = 0;
    if (::dladdr (&anchor, &info) == 0)
        return nullptr;
    return static_cast<KelHidModule> (info.dli_fbase);
}

namespace
{
// What the queued messages hold on to: they may outlive the window.
struct Liveness
{
    std::recursive_mutex delivery; // held while the procedure runs, and by destroy
    NoticeWindow* window = nullptr;
    std::atomic<bool> alive{true}; // for post, which must never wait for a delivery
};

class Message final : public juce::MessageManager::MessageBase
{
public:
    Message (std::shared_ptr<Liveness> livenessToUse, std::uint32_t messageToUse,
             std::uintptr_t wParamToUse, std::intptr_t lParamToUse)
        : liveness (std::move (livenessToUse))
        , message (messageToUse)
        , wParam (wParamToUse)
        , lParam (lParamToUse)
    {
    }

    void messageCallback() override
    {
        const std::lock_guard<std::recursive_mutex> lock (liveness->delivery);
        // The window may be destroyed, even deleted, by the procedure; only the liveness record
        // is touched afterwards.
        if (auto* window = liveness->window)
            window->deliver (message, wParam, lParam);
    }

private:
    const std::shared_ptr<Liveness> liveness;
    const std::uint32_t message;
    const std::uintptr_t wParam;
    const std::intptr_t lParam;
};

struct Target : KelHidWindowTarget
{
    NoticeWindow* owner;
};

void postFromLibrary (KelHidWindowTarget* handle, std::uint32_t message, std::uintptr_t wParam)
{
    if (auto* window = NoticeWindow::fromHandle (handle))
        window->post (message, wParam);
}
} // namespace

// The framework's message queue stands in for a window: a message holds the window's liveness
// record, through which it finds the window, or finds that it has gone.
struct NoticeWindow::Native
{
    std::shared_ptr<Liveness> liveness = std::make_shared<Liveness>();
    Target target;
};

std::unique_ptr<NoticeWindow> NoticeWindow::create (const juce::String& titleToUse,
                                                    Procedure procedureToUse)
{
    if (procedureToUse == nullptr || juce::MessageManager::getInstanceWithoutCreating() == nullptr)
        return nullptr;
    return std::unique_ptr<NoticeWindow> (new NoticeWindow (titleToUse, procedureToUse));
}

NoticeWindow::NoticeWindow (const juce::String& titleToUse, Procedure procedureToUse)
    : title (titleToUse)
    , procedure (procedureToUse)
    , native (std::make_unique<Native>())
{
    native->liveness->window = this;
    native->target.post = &postFromLibrary;
    native->target.owner = this;
}

NoticeWindow::~NoticeWindow()
{
    destroy();
}

bool NoticeWindow::post (std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam)
{
    if (!native->liveness->alive.load())
        return false;
    return (new Message (native->liveness, message, wParam, lParam))->post();
}

void NoticeWindow::destroy()
{
    auto& liveness = *native->liveness;
    liveness.alive = false;
    const std::lock_guard<std::recursive_mutex> lock (liveness.delivery);
    liveness.window = nullptr;
}

bool NoticeWindow::isAlive() const noexcept
{
    return native->liveness->alive.load();
}

KelHidWindow NoticeWindow::getHandle() noexcept
{
    return &native->target;
}

NoticeWindow* NoticeWindow::fromHandle (KelHidWindow handle) noexcept
{
    return handle != nullptr ? static_cast<Target*> (handle)->owner : nullptr;
}

std::intptr_t NoticeWindow::defaultProcedure (NoticeWindow&, std::uint32_t, std::uintptr_t,
                                              std::intptr_t) noexcept
{
    return 0;
}

} // namespace brevane

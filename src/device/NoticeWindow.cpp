/*
 * Turns posts from any thread into procedure calls on the message thread, by way of JUCE's message
 * queue. Queued messages share a Liveness record with the window instead of pointing at the window
 * itself, so they can outlive it: destroy clears the pointer in the record, and a message
 * delivered later finds nothing to call.
 */
#include "device/NoticeWindow.h"

#include <juce_events/juce_events.h>

namespace brevane
{

class NoticeWindow::Message final : public juce::MessageManager::MessageBase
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
        // Held during the procedure, so a destroy on another thread waits for it to finish.
        // Recursive, because the procedure may destroy its own window and so take the same lock
        // again.
        const std::lock_guard<std::recursive_mutex> lock (liveness->delivery);
        // The window may be destroyed, even deleted, by the procedure; only the liveness record
        // is touched afterwards.
        if (auto* window = liveness->window)
            window->procedure (*window, message, wParam, lParam);
    }

private:
    const std::shared_ptr<Liveness> liveness;
    const std::uint32_t message;
    const std::uintptr_t wParam;
    const std::intptr_t lParam;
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
    , liveness (std::make_shared<Liveness>())
{
    liveness->window = this;
    target.post = &NoticeWindow::postFromLibrary;
    target.owner = this;
}

NoticeWindow::~NoticeWindow()
{
    destroy();
}

bool NoticeWindow::post (std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam)
{
    // Only an early refusal: a window destroyed just after this test is caught at delivery, where
    // its pointer is null.
    if (!liveness->alive.load())
        return false;
    // JUCE's post takes over the new message and frees it even when it cannot be queued.
    return (new Message (liveness, message, wParam, lParam))->post();
}

void NoticeWindow::destroy()
{
    // Set before waiting for the lock, so new posts are already refused while a delivery is still
    // running.
    liveness->alive = false;
    const std::lock_guard<std::recursive_mutex> lock (liveness->delivery);
    liveness->window = nullptr;
}

bool NoticeWindow::isAlive() const noexcept
{
    return liveness->alive.load();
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

void NoticeWindow::postFromLibrary (KelHidWindowTarget* handle, std::uint32_t message,
                                    std::uintptr_t wParam)
{
    // The library's notices have no lParam, so the procedure gets 0 for it.
    if (auto* window = fromHandle (handle))
        window->post (message, wParam);
}

} // namespace brevane

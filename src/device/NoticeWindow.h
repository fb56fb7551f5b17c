#pragma once

#include <kelhidcom/KelHidCom.h>

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

namespace brevane
{

/** The hidden window that receives notices: a handle whose procedure runs on the message
    thread. Messages posted to it from any thread reach the procedure one at a time, in the
    order in which they were posted; once the window has been destroyed, nothing posted to it
    is delivered any more, not even what was already waiting. This is the one place where a
    worker's notice hops onto the message thread. */
class NoticeWindow final
{
public:
    /** Handles one message on the message thread and returns its result. */
    using Procedure = std::intptr_t (*) (NoticeWindow& window, std::uint32_t message,
                                         std::uintptr_t wParam, std::intptr_t lParam);

    /** Creates a window named @p title whose messages go to @p procedure. Call on the message
        thread. Returns null when there is no message manager to deliver messages. */
    static std::unique_ptr<NoticeWindow> create (const juce::String& title, Procedure procedure);

    /** Destroys the window first. */
    ~NoticeWindow();

    /** Queues a message for the procedure. Safe from any thread and from inside the
        procedure; never blocks for long. Returns false, dropping the message, when the window
        has been destroyed or the message loop has ended. */
    bool post (std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam = 0);

    /** Ends delivery: after this returns, the procedure is never called again, also for
        messages posted before. May be called from inside the procedure (the call in progress
        finishes) or from another thread (which then waits for a delivery in progress to
        finish, so the procedure must not wait for that thread). Safe to call again. */
    void destroy();

    /** True until destroy. */
    bool isAlive() const noexcept;

    const juce::String& getTitle() const noexcept { return title; }

    /** The handle by which the HID library posts to this window: its post is this window's
        post without lParam. Valid as long as this object exists. */
    KelHidWindow getHandle() noexcept { return &target; }

    /** The window of a handle made by getHandle; null for null. */
    static NoticeWindow* fromHandle (KelHidWindow handle) noexcept;

    /** What a message that the procedure does not handle itself is passed to; returns 0. */
    static std::intptr_t defaultProcedure (NoticeWindow& window, std::uint32_t message,
                                           std::uintptr_t wParam, std::intptr_t lParam) noexcept;

private:
    NoticeWindow (const juce::String& titleToUse, Procedure procedureToUse);

    // What the queued messages hold on to: they may outlive the window.
    struct Liveness
    {
        std::recursive_mutex delivery; // held while the procedure runs, and by destroy
        NoticeWindow* window = nullptr;
        std::atomic<bool> alive{true}; // for post, which must never wait for a delivery
    };

    class Message;

    struct Target : KelHidWindowTarget
    {
        NoticeWindow* owner;
    };

    static void postFromLibrary (KelHidWindowTarget* handle, std::uint32_t message,
                                 std::uintptr_t wParam);

    const juce::String title;
    const Procedure procedure;
    std::shared_ptr<Liveness> liveness;
    Target target;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NoticeWindow)
};

} // namespace brevane

#pragma once

#include <kelhidcom/KelHidCom.h>

#include <juce_core/juce_core.h>

#include <cstdint>
#include <memory>

namespace brevane
{

/** The hidden window that receives notices: a handle whose procedure runs on the message
    thread. Messages posted to it from any thread reach the procedure one at a time, in the
    order in which they were posted; once the window has been destroyed, nothing posted to it
    is delivered any more, not even what was already waiting. This is the one place where a
    worker's notice hops onto the message thread. On Windows it is a system window of that name
    and class, hidden; elsewhere the framework's message queue stands in for one. */
class NoticeWindow final
{
public:
    /** Handles one message on the message thread and returns its result. */
    using Procedure = std::intptr_t (*) (NoticeWindow& window, std::uint32_t message,
                                         std::uintptr_t wParam, std::intptr_t lParam);

    /** Creates a window named @p title whose messages go to @p procedure. Call on the message
        thread. Returns null when there is no message manager to deliver messages, or when the
        system refuses the window. */
    static std::unique_ptr<NoticeWindow> create (const juce::String& title, Procedure procedure);

    /** Destroys the window first. */
    ~NoticeWindow();

    /** Queues a message for the procedure. Safe from any thread and from inside the
        procedure; never blocks for long. Returns false, dropping the message, when the window
        has been destroyed or the message loop has ended. */
    bool post (std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam = 0);

    /** Ends delivery: after this returns, the procedure is never called again, also for
        messages posted before. May be called from inside the procedure (the call in progress
        finishes). Safe to call again. Call on the message thread (a system window belongs to
        the thread that made it). */
    void destroy();

    /** True until destroy. */
    bool isAlive() const noexcept;

    const juce::String& getTitle() const noexcept { return title; }

    /** The handle by which the HID library posts to this window: a post through it is this
        window's post without lParam. Valid as long as this object exists. */
    KelHidWindow getHandle() noexcept;

    /** The window of a handle made by getHandle; null for null. */
    static NoticeWindow* fromHandle (KelHidWindow handle) noexcept;

    /** What a message that the procedure does not handle itself is passed to: the system's
        default window procedure where there is one; 0 otherwise. */
    static std::intptr_t defaultProcedure (NoticeWindow& window, std::uint32_t message,
                                           std::uintptr_t wParam, std::intptr_t lParam) noexcept;

    /** Runs the procedure for one message; the system's side of the window calls it. */
    std::intptr_t deliver (std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam)
    {
        return procedure (*this, message, wParam, lParam);
    }

private:
    NoticeWindow (const juce::String& titleToUse, Procedure procedureToUse);

    struct Native; // what the system's side keeps

    const juce::String title;
    const Procedure procedure;
    std::unique_ptr<Native> native;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NoticeWindow)
};

} // namespace brevane

#pragma once

#include "helpers/NoticeLog.h"

#include <windows.h>

#include <future>
#include <thread>

namespace brevane::test
{

/** A message-only window on a thread of its own that records the notices the HID library posts
    to it, so that the tests need no message loop of their own. */
class WindowNoticeRecorder : public NoticeLog
{
public:
    WindowNoticeRecorder()
    {
        std::promise<HWND> made;
        auto madeWindow = made.get_future();
        thread = std::thread (
            [this, &made]
            {
                const HWND own = CreateWindowExW (0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE,
                                                  nullptr, nullptr, nullptr);
                made.set_value (own);
                MSG message;
                while (GetMessageW (&message, nullptr, 0, 0) > 0)
                {
                    if (message.hwnd == own && message.message >= WM_USER)
                        record (message.message, message.wParam);
                    else
                        DispatchMessageW (&message);
                }
                DestroyWindow (own);
            });
        handle = madeWindow.get();
    }

    ~WindowNoticeRecorder()
    {
        PostMessageW (handle, WM_QUIT, 0, 0);
        thread.join();
    }

    KelHidWindow window() const { return handle; }

    WindowNoticeRecorder (const WindowNoticeRecorder&) = delete;
    WindowNoticeRecorder& operator= (const WindowNoticeRecorder&) = delete;

private:
    HWND handle = nullptr;
    std::thread thread;
};

} // namespace brevane::test

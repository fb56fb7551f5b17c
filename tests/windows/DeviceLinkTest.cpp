// The device link's Windows side: the hidden notice window of the HID library's notices, and the
// library itself answering its nine functions while it serves no device.
#include "WindowPost.h"
#include "device/HidUtil.h"
#include "helpers/MessagePump.h"

#include <kelhidcom/KelHidCom.h>

#include <gtest/gtest.h>

#include <windows.h>

#include <array>
#include <thread>

namespace brevane
{
namespace
{
using test::pumpUntil;

class CountingHandler final : public HidHandler
{
public:
    void deviceRemoved() override { ++removed; }
    void deviceArrived() override { ++arrived; }
    void inputReceived() override { ++inputs; }

    int removed = 0;
    int arrived = 0;
    int inputs = 0;
};

/** This process's notice window: brevane-cli.exe, run by other tests at the same time, has one
    of the same class and title. */
HWND noticeWindow()
{
    constexpr auto name = "HID_WINDOW_CALLBACK"; // its class and its title
    HWND found = nullptr;
    HWND window = nullptr;
    while ((window = FindWindowExA (nullptr, window, name, name)) != nullptr)
    {
        DWORD process = 0;
        GetWindowThreadProcessId (window, &process);
        if (process == GetCurrentProcessId())
            found = window;
    }
    return found;
}

TEST (DeviceLinkWindows, TheNoticeWindowIsAHiddenSystemWindowWhileStarted)
{
    CountingHandler handler;
    {
        HidUtil link;
        ASSERT_TRUE (link.start (&handler));
        const auto window = noticeWindow();
        ASSERT_NE (window, nullptr);
        EXPECT_EQ (window, link.window->getHandle());
        EXPECT_FALSE (IsWindowVisible (window));
        EXPECT_FALSE (IsWindowEnabled (window));
        EXPECT_EQ (GetParent (window), nullptr);
        EXPECT_EQ (link.moduleHandle, GetModuleHandleA (nullptr));
        link.shutdown();
        EXPECT_EQ (noticeWindow(), nullptr);
    }
    EXPECT_EQ (handler.arrived + handler.removed + handler.inputs, 0);
}

TEST (DeviceLinkWindows, NoticesPostedFromAnotherThreadReachTheLinkInOrder)
{
    CountingHandler handler;
    HidUtil link;
    ASSERT_TRUE (link.start (&handler));
    link.deviceNumber = 5; // as if a controller were open
    const auto window = link.window->getHandle();

    // The library's way: window messages 1027, 1025 and 1026 with the device's number.
    std::thread library (
        [window]
        {
            kelhidcom::postNotice (window, HidUtil::hidInputMessage, 5);
            kelhidcom::postNotice (window, HidUtil::hidInputMessage, 6); // another device
            kelhidcom::postNotice (window, HidUtil::hidRemovedMessage, 5);
            kelhidcom::postNotice (window, HidUtil::hidInputMessage, 5); // after the removal
        });
    library.join();

    ASSERT_TRUE (pumpUntil ([&handler] { return handler.removed == 1; }));
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    EXPECT_EQ (handler.inputs, 1);
    EXPECT_EQ (link.deviceNumber.load(), -1);

    // No controller is served: an arrival notice finds none.
    PostMessageA (window, HidUtil::hidArrivedMessage, 0, 0);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    EXPECT_EQ (handler.arrived, 0);
}

TEST (KelHidComWindows, AnswersItsNineFunctionsWithoutADevice)
{
    ASSERT_NE (HID_Initialize (reinterpret_cast<KelHidModule> (GetModuleHandleA (nullptr))), 0);
    EXPECT_NE (HID_SetCallback (nullptr, 1027, 1026, 1025), 0);
    EXPECT_NE (HID_Start(), 0);

    std::array<std::int32_t, KELHIDCOM_MAX_DEVICES> numbers{};
    EXPECT_EQ (HID_EnumHIDno (numbers.data()), 0);
    EXPECT_EQ (HID_GetDeviceType (0), -1);
    std::array<std::uint8_t, 64> report{};
    EXPECT_EQ (HID_Write (0, report.data(), 64), 0);
    std::int32_t count = 64;
    EXPECT_EQ (HID_Input (0, report.data(), &count), 0);
    EXPECT_EQ (count, 0);

    EXPECT_NE (HID_Stop(), 0);
    EXPECT_NE (HID_SetCallback (nullptr, 0, 0, 0), 0);
    EXPECT_NE (HID_Finalize(), 0);
}

} // namespace
} // namespace brevane

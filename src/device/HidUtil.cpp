/*
 * Ties the HID library to one handler through a notice window: the library posts to the window,
 * and the static procedure finds the running object through activeHidUtil and calls its handler. A
 * device counts as open purely by deviceNumber: finding or opening stores a number, closing or
 * removal stores -1, and no library call goes with either. Reports can move only while that number
 * is not negative.
 */
#include "device/HidUtil.h"

namespace brevane
{

HidUtil* HidUtil::activeHidUtil = nullptr;

HidUtil::~HidUtil()
{
    shutdown();
}

bool HidUtil::start (HidHandler* handlerToUse)
{
    if (activeHidUtil != nullptr)
        return false;

    // Claimed before the window exists, so the procedure can find this object from the first
    // message on. The failure paths below give it back through shutdown.
    activeHidUtil = this;
    handler = handlerToUse;
    deviceTypeIndex = 1;

    moduleHandle = programModuleHandle();
    if (moduleHandle == nullptr)
    {
        shutdown();
        return false;
    }

    window = NoticeWindow::create (windowClassName, &HidUtil::windowProcedure);
    if (window == nullptr)
    {
        shutdown();
        return false;
    }

    HID_Initialize (moduleHandle);
    // The window is registered before HID_Start, so notices have somewhere to go as soon as the
    // library runs.
    HID_SetCallback (window->getHandle(), hidInputMessage, hidArrivedMessage, hidRemovedMessage);
    HID_Start();
    return true;
}

void HidUtil::shutdown()
{
    deviceNumber = -1;
    // Only the active one lets go of the active pointer: a HidUtil whose start was refused
    // must not stop the notices of the one that is running.
    if (activeHidUtil == this)
        activeHidUtil = nullptr;
    handler = nullptr;

    // start has both of these before it touches the library, so if one is missing there is nothing
    // to stop. This is also what makes a second call harmless.
    if (moduleHandle == nullptr || window == nullptr)
    {
        moduleHandle = nullptr;
        return;
    }

    HID_Stop();
    HID_SetCallback (nullptr, 0, 0, 0);
    HID_Finalize();

    // Only after the library has dropped the handle, which points into this window object.
    window->destroy();
    window.reset();
    moduleHandle = nullptr;
}

bool HidUtil::findDevice()
{
    if (deviceNumber.load() >= 0)
        return true;

    std::array<std::int32_t, KELHIDCOM_MAX_DEVICES> numbers{};
    const auto count = HID_EnumHIDno (numbers.data());
    // Never more than there is room for, whatever a library answers.
    const auto listed =
        count < 0 ? 0 : (count > KELHIDCOM_MAX_DEVICES ? KELHIDCOM_MAX_DEVICES : count);

    for (std::int32_t i = 0; i < listed; ++i)
    {
        const auto number = numbers[static_cast<std::size_t> (i)];
        // start sets the index to 1, so the type sought is deviceTypes[1], which is 8. The first
        // match in the library's order wins.
        if (HID_GetDeviceType (number) == deviceTypes[static_cast<std::size_t> (deviceTypeIndex)])
        {
            deviceNumber = number;
            return true;
        }
    }
    return false;
}

bool HidUtil::openDevice (std::int32_t number)
{
    const auto open = deviceNumber.load();
    // With device 3 open, asking for 3 gives true and asking for 5 gives false; neither changes
    // the open device.
    if (open >= 0)
        return open == number;
    if (number < 0 || HID_GetDeviceType (number) != controllerDeviceType)
        return false;
    deviceNumber = number;
    return true;
}

bool HidUtil::write (const HidReport& report)
{
    // Loaded once, so that a removal on the message thread between the test and the write cannot
    // hand -1 to the library.
    const auto number = deviceNumber.load();
    if (number < 0)
        return false;
    const auto size = static_cast<std::int32_t> (report.size());
    if (trace)
        trace ('>', report.data(), size);
    return HID_Write (number, report.data(), size) != 0;
}

std::int32_t HidUtil::read (std::uint8_t* buffer)
{
    const auto number = deviceNumber.load();
    if (buffer == nullptr || number < 0)
        return 0;

    // Goes in as the room in the buffer and comes back as the number of bytes placed.
    auto count = static_cast<std::int32_t> (hidReportSize);
    HID_Input (number, buffer, &count);
    if (trace && count > 0)
        trace ('<', buffer, count);
    return count;
}

bool HidUtil::closeDevice()
{
    if (deviceNumber.load() < 0)
        return false;
    deviceNumber = -1;
    return true;
}

std::intptr_t HidUtil::windowProcedure (NoticeWindow& window, std::uint32_t message,
                                        std::uintptr_t wParam, std::intptr_t lParam)
{
    if (auto* self = activeHidUtil)
    {
        const auto open = self->deviceNumber.load();
        // Removal and input notices carry a device number; with device 2 open, a removal of device
        // 5 is ignored.
        const bool forOpenDevice = open >= 0 && wParam == static_cast<std::uintptr_t> (open);

        switch (message)
        {
            case hidRemovedMessage:
                if (forOpenDevice)
                {
                    // Cleared before the handler is called, so that the handler can already look
                    // for another device.
                    self->deviceNumber = -1;
                    if (self->handler != nullptr)
                        self->handler->deviceRemoved();
                }
                break;

            case hidArrivedMessage:
                if (HID_GetDeviceType (static_cast<std::int32_t> (wParam)) < 0)
                    ++self->goneOnArrival;
                // Looks through the whole device list rather than taking the number in the notice,
                // so the controller opened need not be the one that just arrived.
                if (open < 0 && self->findDevice() && self->handler != nullptr)
                    self->handler->deviceArrived();
                break;

            case hidInputMessage:
                if (forOpenDevice && self->handler != nullptr)
                    self->handler->inputReceived();
                break;

            default:
                break;
        }
    }
    // The handler may have shut everything down, the window included: only pass the message on.
    return NoticeWindow::defaultProcedure (window, message, wParam, lParam);
}

} // namespace brevane

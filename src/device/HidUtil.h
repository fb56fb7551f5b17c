#pragma once

#include "device/HidHandler.h"
#include "device/HidReport.h"
#include "device/NoticeWindow.h"

#include <kelhidcom/KelHidCom.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

namespace brevane
{

/** The program's module instance handle, as the HID library takes it: the system's own on
    Windows, the base address of the executable elsewhere. Never null in a running program. */
KelHidModule programModuleHandle() noexcept;

/** The tool's one link to the controller: starts and stops the HID library, owns the hidden
    window that receives its notices, finds the controller among the devices present, and
    reads and writes reports on it. The three notices become calls on a HidHandler.

    Everything runs on the message thread, except write, which the command thread calls too;
    deviceNumber is atomic for that reason. */
class HidUtil
{
public:
    /** Notice message numbers (the first three above the window system's user-message base). */
    static constexpr std::uint32_t hidRemovedMessage = 1025;
    static constexpr std::uint32_t hidArrivedMessage = 1026;
    static constexpr std::uint32_t hidInputMessage = 1027;

    /** Class name and title of the hidden window. */
    static constexpr const char* windowClassName = "HID_WINDOW_CALLBACK";

    /** The type code that the HID library answers for the controller. */
    static constexpr std::int32_t controllerDeviceType = 8;

    /** Device type codes by deviceTypeIndex: 0 is never selected, 1 is the controller. */
    static constexpr std::array<std::int32_t, 2> deviceTypes{0, controllerDeviceType};

    /** The started HidUtil that the window procedure serves; null when none. Only one can be
        started at a time. Message thread only. */
    static HidUtil* activeHidUtil;

    HidUtil() = default;
    /** Shuts down first. */
    virtual ~HidUtil();

    /** Starts the library with @p handlerToUse receiving the events. Returns true when the
        window exists and the library has been started; false, changing nothing, while another
        HidUtil is active, and false after shutting down when the module handle or the window
        cannot be had (no message manager). */
    bool start (HidHandler* handlerToUse);

    /** Stops the library and removes the window; forgets the device, the handler and the
        active pointer. Safe to call again. */
    void shutdown();

    /** Opens the first controller that the library lists, unless one is open. Returns true
        when a controller is open afterwards. */
    bool findDevice();

    /** Opens the device numbered @p number when it is a present controller, unless a device is
        open. Returns true when that controller is the open device afterwards. */
    bool openDevice (std::int32_t number);

    /** Writes one report to the open device. Returns false when none is open (the write is
        skipped), otherwise whether the library wrote it. Safe from the command thread. */
    bool write (const HidReport& report);

    /** Reads the oldest waiting input report of the open device into @p buffer (hidReportSize
        bytes).
        Returns the number of bytes placed: 0 when the buffer is null, no device is open or
        nothing was waiting. */
    std::int32_t read (std::uint8_t* buffer);

    /** Forgets the open device. Returns false when none was open. */
    bool closeDevice();

    /** The hidden window's procedure: acts on the three notices while a HidUtil is active,
        then passes every message on to the default procedure and returns its result. */
    static std::intptr_t windowProcedure (NoticeWindow& window, std::uint32_t message,
                                          std::uintptr_t wParam, std::intptr_t lParam);

    HidHandler* handler = nullptr;
    std::int32_t deviceTypeIndex = 0;
    KelHidModule moduleHandle = nullptr;
    std::unique_ptr<NoticeWindow> window;
    /** How many devices had gone again by the time their arrival notice was handled: a
        virtual controller that serves another program turns a second one away as soon as it
        comes. Message thread only. */
    int goneOnArrival = 0;

    /** The library's number of the open controller; -1 when none is open. */
    std::atomic<std::int32_t> deviceNumber{-1};

    /** Sees every report handed to the library ('>') and every answer taken from it ('<'),
        with its bytes, on the thread that wrote or read. Set before the link is used; empty
        for none. */
    std::function<void (char direction, const std::uint8_t* bytes, std::int32_t count)> trace;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HidUtil)
};

} // namespace brevane

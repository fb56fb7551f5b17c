// The library's exported functions; everything else in it is hidden.
#include "Library.h"

using brevane::kelhidcom::Library;

// C linkage keeps the names unmangled, so that programs can look them up as written here. Each
// call goes straight to the one Library, which does all checking of arguments and state.
extern "C"
{

    int32_t HID_Initialize (KelHidModule module)
    {
        return Library::instance().initialize (module);
    }

    int32_t HID_SetCallback (KelHidWindow window, uint32_t inputMessage, uint32_t arrivalMessage,
                             uint32_t removalMessage)
    {
        return Library::instance().setCallback (window, inputMessage, arrivalMessage,
                                                removalMessage);
    }

    // Returns 0 until HID_Initialize has been called, and 1 when already started.
    int32_t HID_Start (void)
    {
        return Library::instance().start();
    }

    int32_t HID_Stop (void)
    {
        return Library::instance().stop();
    }

    int32_t HID_Finalize (void)
    {
        return Library::instance().finalize();
    }

    // The array must have room for KELHIDCOM_MAX_DEVICES numbers, as no size is passed.
    int32_t HID_EnumHIDno (int32_t* numbers)
    {
        return Library::instance().enumerate (numbers);
    }

    int32_t HID_GetDeviceType (int32_t number)
    {
        return Library::instance().deviceType (number);
    }

    int32_t HID_Write (int32_t number, const uint8_t* report, int32_t length)
    {
        return Library::instance().write (number, report, length);
    }

    // The count works both ways: room in the buffer on entry, bytes placed on return.
    int32_t HID_Input (int32_t number, uint8_t* buffer, int32_t* count)
    {
        return Library::instance().input (number, buffer, count);
    }

} // extern "C"

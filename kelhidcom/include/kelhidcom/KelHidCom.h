#pragma once

/* The HID communication library: nine plain C functions through which all HID traffic with the
   controller passes. The library announces device arrival, removal and pending input by posting
   (message, wParam) pairs to a window that the program names with HID_SetCallback.

   Any library that keeps these signatures, the calling order below, the three notices and type 8
   for the controller can stand in for this one.

   Calling order: HID_Initialize, HID_SetCallback (window, input, arrival, removal), HID_Start;
   then HID_EnumHIDno with HID_GetDeviceType, HID_Write and HID_Input any number of times; at the
   end HID_Stop, HID_SetCallback (NULL, 0, 0, 0), HID_Finalize.

   Every function may be called from any thread, also while another call is in progress on
   another thread (a write may block while input is read).

   Beside the nine functions the library reads a few environment variables, when HID_Start runs:
   - KELHIDCOM_BACKENDS: the backends to serve, by name, separated by commas ("virtual" and
     "hidraw" on Linux, "virtual" and "hid" on Windows); unset or empty: all of them.
   - KELHIDCOM_DEVICE_DIR: the folder where virtual devices appear; by default
     $XDG_RUNTIME_DIR/kelhidcom (else /tmp/kelhidcom-UID) on Linux, %LOCALAPPDATA%\kelhidcom\devices
     on Windows. On Linux it must belong to the user and be writable by nobody else.
   - KELHIDCOM_DEVICE_TABLE: the one device table file to read instead of the usual places.
   - KELHIDCOM_HIDRAW_RESCAN (Linux): set and not "0", the hidraw nodes are listed every 200 ms
     instead of following udev's events.

   It writes to standard error, one line each, beginning "kelhidcom: ", and nothing else:
   - "FILE[:LINE]: WHY" for each device table file or line that it cannot read;
   - "PATH VVVV:PPPP: STATE[ - WHAT TO DO]" for each real device the table names, whenever what
     the line says changes (STATE: ok, permission denied, in use, unsupported framing, no hidraw
     node, cannot open);
   - "serving no USB devices: WHY" or "serving no virtual devices: WHY" when a backend cannot
     start (its device folder refused, no thread, no udev);
   - "KELHIDCOM_BACKENDS: unknown backend 'NAME' ignored (known: ...)";
   - on Windows, "MARKER ignored: WHY" for a virtual device that it will not serve. */

#include <stdint.h>

#ifdef __cplusplus
extern "C"
{
#endif

#ifdef _WIN32
/* Exported by the library's module-definition file; the caller-cleans convention, which is
   the only one on 64-bit Windows. */
#define KELHIDCOM_API
#else
#define KELHIDCOM_API __attribute__ ((visibility ("default")))
#endif

/** Size of every report, in both directions. */
#define KELHIDCOM_REPORT_SIZE 64

/** How many device numbers HID_EnumHIDno fills at most; callers leave room for this many. */
#define KELHIDCOM_MAX_DEVICES 128

#ifdef _WIN32
    /* On Windows the two handles are the system's: the program's module instance handle
       (HINSTANCE) and a window handle (HWND), to which the library posts its notices with
       PostMessage, wParam as below and lParam 0. */
    typedef struct HINSTANCE__* KelHidModule;
    typedef struct HWND__* KelHidWindow;
#else
/** The program's module instance handle: opaque to the library, which only keeps it. */
typedef struct KelHidModuleTag* KelHidModule;

typedef struct KelHidWindowTarget KelHidWindowTarget;

/** A window that the library can post notices to. The program owns it; the library calls
    post from its own threads, never after HID_SetCallback has replaced or withdrawn the window
    and never after HID_Finalize has returned. post must not block for long and must not call
    back into the library. */
struct KelHidWindowTarget
{
    void (*post) (KelHidWindowTarget* window, uint32_t message, uintptr_t wParam);
};

/** The window handle of HID_SetCallback: null for none. */
typedef KelHidWindowTarget* KelHidWindow;
#endif

    /** Prepares the library; call once before anything else. Returns nonzero. */
    KELHIDCOM_API int32_t HID_Initialize (KelHidModule module);

    /** Names the window that receives the notices, with the message numbers to post: for input
        (wParam: the device's number; one HID_Input call takes the report), for arrival (wParam: the
        new device's number, which callers need not use) and for removal (wParam: the number of the
        device that has gone). (NULL, 0, 0, 0) withdraws the window; once this returns, the old
        window receives nothing more. Returns nonzero. */
    KELHIDCOM_API int32_t HID_SetCallback (KelHidWindow window, uint32_t inputMessage,
                                           uint32_t arrivalMessage, uint32_t removalMessage);

    /** Starts serving devices. The devices present now are connected and announced before this
        returns, so HID_EnumHIDno lists them at once. Returns nonzero when started (or already
        running), 0 before HID_Initialize. */
    KELHIDCOM_API int32_t HID_Start (void);

    /** Disconnects every device without notices and discards their pending input. Numbers start
        at 0 again with the next HID_Start. Returns nonzero. */
    KELHIDCOM_API int32_t HID_Stop (void);

    /** Stops, withdraws the window and frees everything; HID_Initialize may follow again.
        Returns nonzero. */
    KELHIDCOM_API int32_t HID_Finalize (void);

    /** Fills @p numbers with the numbers of the present devices in increasing order, at most
        KELHIDCOM_MAX_DEVICES of them. Returns how many were filled; 0 for none or a null pointer.
     */
    KELHIDCOM_API int32_t HID_EnumHIDno (int32_t* numbers);

    /** Returns the type code of a present device (8 for the controller), or -1 for a number that
        is not present. */
    KELHIDCOM_API int32_t HID_GetDeviceType (int32_t number);

    /** Sends one report of exactly KELHIDCOM_REPORT_SIZE bytes and returns once the device has
        taken it. Returns nonzero when written; 0 when the number is not present, the device has
        gone (also while this waits), @p length is not KELHIDCOM_REPORT_SIZE, or the device has not
        taken the report within 2,000 ms. */
    KELHIDCOM_API int32_t HID_Write (int32_t number, const uint8_t* report, int32_t length);

    /** Takes the oldest waiting input report of a device into @p buffer. On entry @p count holds
        the buffer's capacity; on return the number of bytes placed (1 to 64), or 0 when none was
        waiting, the number is not present or the buffer is null. Returns nonzero when a report
        was placed. */
    KELHIDCOM_API int32_t HID_Input (int32_t number, uint8_t* buffer, int32_t* count);

#ifdef __cplusplus
}
#endif

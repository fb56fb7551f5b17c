# Run as a test (cmake -DLIBRARY=<file> [-DOBJDUMP=<objdump>] -P CheckExports.cmake): the HID
# library exports the nine functions and nothing else, whatever it links inside. A shared object's
# dynamic symbols are read with nm; a Windows DLL's export table with the MinGW objdump.
if(OBJDUMP)
    execute_process(COMMAND "${OBJDUMP}" -p "${LIBRARY}"
        OUTPUT_VARIABLE listing RESULT_VARIABLE status)
    # The name pointers follow the table's heading up to the next empty line, each as
    # "	[   3] HID_Input".
    string(FIND "${listing}" "[Ordinal/Name Pointer] Table" at)
    if(at EQUAL -1)
        set(at 0)
        set(listing "")
    endif()
    string(SUBSTRING "${listing}" ${at} -1 listing)
    string(FIND "${listing}" "\n\n" end)
    string(SUBSTRING "${listing}" 0 ${end} listing)
    set(entry "\\[ *[0-9]+\\] ")
else()
    execute_process(COMMAND nm -D --defined-only "${LIBRARY}"
        OUTPUT_VARIABLE listing RESULT_VARIABLE status)
    set(entry "[0-9a-fA-F]* *[A-Za-z] +")
endif()
if(NOT status EQUAL 0)
    message(FATAL_ERROR "cannot read the exports of ${LIBRARY}")
endif()

string(REGEX MATCHALL "${entry}[A-Za-z_][A-Za-z_0-9@]*" lines "${listing}")
set(exported "")
foreach(line IN LISTS lines)
    string(REGEX REPLACE "^${entry}" "" name "${line}")
    list(APPEND exported "${name}")
endforeach()
list(SORT exported)

set(expected HID_EnumHIDno HID_Finalize HID_GetDeviceType HID_Initialize HID_Input
    HID_SetCallback HID_Start HID_Stop HID_Write)
if(NOT exported STREQUAL expected)
    message(FATAL_ERROR "${LIBRARY} exports:\n  ${exported}\nexpected:\n  ${expected}")
endif()
message(STATUS "${LIBRARY} exports the nine functions alone")

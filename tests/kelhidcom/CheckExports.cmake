# Run as a test (cmake -DLIBRARY=<file> -P CheckExports.cmake): the HID library exports the nine
# functions and nothing else, whatever it links inside.
execute_process(COMMAND nm -D --defined-only "${LIBRARY}"
    OUTPUT_VARIABLE listing RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "nm cannot read ${LIBRARY}")
endif()

string(REGEX MATCHALL "[^\n]+" lines "${listing}")
set(exported "")
foreach(line IN LISTS lines)
    string(REGEX REPLACE "^[0-9a-fA-F]* *[A-Za-z] +" "" name "${line}")
    list(APPEND exported "${name}")
endforeach()
list(SORT exported)

set(expected HID_EnumHIDno HID_Finalize HID_GetDeviceType HID_Initialize HID_Input
    HID_SetCallback HID_Start HID_Stop HID_Write)
if(NOT exported STREQUAL expected)
    message(FATAL_ERROR "${LIBRARY} exports:\n  ${exported}\nexpected:\n  ${expected}")
endif()
message(STATUS "${LIBRARY} exports the nine functions alone")

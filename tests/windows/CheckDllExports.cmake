# Run as a test (cmake -DLIBRARY=<dll> -DOBJDUMP=<objdump> -P CheckDllExports.cmake): the HID
# library's DLL exports the nine functions and nothing else, whatever it links inside.
execute_process(COMMAND "${OBJDUMP}" -p "${LIBRARY}"
    OUTPUT_VARIABLE listing RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "${OBJDUMP} cannot read ${LIBRARY}")
endif()

# The export table's name pointers, the lines such as "	[   3] HID_Input" that follow its
# "[Ordinal/Name Pointer] Table" heading, up to the next empty line.
string(FIND "${listing}" "[Ordinal/Name Pointer] Table" at)
if(at EQUAL -1)
    message(FATAL_ERROR "${LIBRARY} has no export table")
endif()
string(SUBSTRING "${listing}" ${at} -1 listing)
string(FIND "${listing}" "\n\n" end)
string(SUBSTRING "${listing}" 0 ${end} listing)
string(REGEX MATCHALL "\\[ *[0-9]+\\] [A-Za-z_][A-Za-z_0-9@]*" entries "${listing}")
set(exported "")
foreach(entry IN LISTS entries)
    string(REGEX REPLACE "^\\[ *[0-9]+\\] " "" name "${entry}")
    list(APPEND exported "${name}")
endforeach()
list(SORT exported)

set(expected HID_EnumHIDno HID_Finalize HID_GetDeviceType HID_Initialize HID_Input
    HID_SetCallback HID_Start HID_Stop HID_Write)
if(NOT exported STREQUAL expected)
    message(FATAL_ERROR "${LIBRARY} exports:\n  ${exported}\nexpected:\n  ${expected}")
endif()
message(STATUS "${LIBRARY} exports the nine functions alone")

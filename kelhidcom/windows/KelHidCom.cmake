# The library for Windows (included by CMakeLists.txt): kelhidcom.dll with the same nine functions
# and the same state behind them, serving virtual devices over named pipes and the controllers
# plugged in through SetupAPI and hid.dll; the window it posts to is a system window.

# What the tool asks about real devices: the device table in the Windows places, the HID
# interfaces present and their states.
add_library(kelhidcom_hidinfo STATIC)
add_library(kelhidcom::hidinfo ALIAS kelhidcom_hidinfo)
target_include_directories(kelhidcom_hidinfo PUBLIC
    "${CMAKE_CURRENT_SOURCE_DIR}" "${CMAKE_CURRENT_SOURCE_DIR}/include")
target_link_libraries(kelhidcom_hidinfo PUBLIC setupapi hid PRIVATE brevane::warnings)
target_sources(kelhidcom_hidinfo PRIVATE
    hidinfo/DeviceTable.cpp
    hidinfo/Diagnosis.cpp
    hidinfo/Framing.cpp
    hidinfo/ReportDescriptor.cpp
    hidinfo/ReportLengths.cpp
    windows/Access.cpp
    windows/DeviceTablePlaces.cpp
    windows/Discovery.cpp)

add_library(kelhidcom_internals STATIC)
target_include_directories(kelhidcom_internals PUBLIC
    "${CMAKE_CURRENT_SOURCE_DIR}" "${CMAKE_CURRENT_SOURCE_DIR}/include")
target_link_libraries(kelhidcom_internals
    PUBLIC kelhidcom_hidinfo Threads::Threads
    PRIVATE brevane::warnings)
target_sources(kelhidcom_internals PRIVATE
    Library.cpp
    Backend.cpp
    BackendChoice.cpp
    DeviceFiles.cpp
    DeviceWatch.cpp
    windows/Backends.cpp
    windows/DeviceDirectory.cpp
    windows/HidBackend.cpp
    windows/HidLink.cpp
    windows/PipeBackend.cpp
    windows/PipeLink.cpp
    windows/WindowPost.cpp)

add_library(kelhidcom SHARED)
add_library(kelhidcom::kelhidcom ALIAS kelhidcom)
target_include_directories(kelhidcom PUBLIC "${CMAKE_CURRENT_SOURCE_DIR}/include")
target_link_libraries(kelhidcom PRIVATE kelhidcom_internals brevane::warnings)
# The module-definition file exports the nine functions and nothing else.
target_sources(kelhidcom PRIVATE KelHidCom.cpp kelhidcom.def)
set_target_properties(kelhidcom PROPERTIES PREFIX "" OUTPUT_NAME kelhidcom)

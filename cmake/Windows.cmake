# The Windows build (the `windows` preset, cmake/toolchains/mingw-w64.cmake): programs that need no
# DLL beyond the system's and our HID library's, and Wine to run what the build makes (the test
# programs through CTest), in one prefix of its own under the build folder.
add_link_options(-static $<$<CONFIG:Release>:-s>)
# Optimised at -O1, not the -O3 of CMake's default: the framework's modules compile in half the
# time (its windowing module in 86 s rather than 160), which make test pays on every run, and the
# heavy work of the programs, decoding, is the picture libraries', built apart at -O2.
set(CMAKE_C_FLAGS_RELEASE "-O1 -DNDEBUG")
set(CMAKE_CXX_FLAGS_RELEASE "-O1 -DNDEBUG")
# Every program and the library in one folder, build/windows/, as Windows finds a program's DLLs
# beside it.
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY "${PROJECT_BINARY_DIR}")
# Windows 7's interfaces and later, and
# windows.h as the framework includes it: without its min and max macros and its rarer headers.
# (Defined as the framework's sources define them again, so that they define nothing new.)
add_compile_definitions(_WIN32_WINNT=0x0601 WINVER=0x0601 NOMINMAX= WIN32_LEAN_AND_MEAN=1)

# The picture libraries of the Linux build (libjpeg-turbo, libpng, giflib), cross-built from
# Debian's source packages into the build folder once (scripts/windows-codecs), so that both
# systems read and write pictures with the same code. Everything is linked statically: only the
# static libraries are looked for.
set(BREVANE_WINDOWS_DEPS "${PROJECT_BINARY_DIR}/deps")
execute_process(COMMAND "${PROJECT_SOURCE_DIR}/scripts/windows-codecs" "${BREVANE_WINDOWS_DEPS}"
                RESULT_VARIABLE codecs_status)
if(NOT codecs_status EQUAL 0)
    message(FATAL_ERROR "scripts/windows-codecs could not build the picture libraries")
endif()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             "${PROJECT_SOURCE_DIR}/scripts/windows-codecs")
list(APPEND CMAKE_FIND_ROOT_PATH "${BREVANE_WINDOWS_DEPS}/prefix")
set(CMAKE_FIND_LIBRARY_SUFFIXES .a)

set(BREVANE_WINE_PREFIX "${PROJECT_BINARY_DIR}/wine" CACHE PATH
    "The Wine prefix in which the Windows programs are run for the tests")
set(CMAKE_CROSSCOMPILING_EMULATOR "${PROJECT_SOURCE_DIR}/scripts/wine-run;${BREVANE_WINE_PREFIX}")

# Cross-building for 64-bit Windows with Debian's MinGW-w64. The -posix compilers use the POSIX
# thread model, which std::thread and std::mutex need.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(BREVANE_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${BREVANE_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${BREVANE_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${BREVANE_MINGW_TRIPLET}-windres)

# Libraries and headers for Windows come from the MinGW tree only; programs run here.
set(CMAKE_FIND_ROOT_PATH /usr/${BREVANE_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Debian's framework package describes the framework's sources, not binaries built for Linux, so
# the host's serves the cross build as it is; find_package is told where it lies.
if(NOT JUCE_DIR)
    file(GLOB juce_package_dirs LIST_DIRECTORIES true "/usr/lib/*/cmake/JUCE-*")
    if(juce_package_dirs)
        list(GET juce_package_dirs 0 juce_package_dir)
        set(JUCE_DIR "${juce_package_dir}" CACHE PATH "Debian's framework CMake package")
    endif()
endif()

# The Windows build's version records: every program and the library say what they are, whose,
# and which version (the project's), in their properties. The desktop tool's record is the
# framework's (juce_add_gui_app, src/CMakeLists.txt), from the same values.
set(BREVANE_PUBLISHER "Halvard")
set(BREVANE_COPYRIGHT "Copyright © 2026 Halvard")

# brevane_version_info(TARGET DESCRIPTION): a record for TARGET, an executable or a DLL, made at
# configure time into the build folder and compiled with the target.
function(brevane_version_info target description)
    get_target_property(type ${target} TYPE)
    get_target_property(name ${target} OUTPUT_NAME)
    if(NOT name)
        set(name ${target})
    endif()
    set(BREVANE_INTERNAL_NAME "${name}")
    set(BREVANE_FILE_DESCRIPTION "${description}")
    if(type STREQUAL "SHARED_LIBRARY")
        set(BREVANE_FILE_TYPE VFT_DLL)
        get_target_property(prefix ${target} PREFIX)
        if(prefix STREQUAL "prefix-NOTFOUND")
            set(prefix "${CMAKE_SHARED_LIBRARY_PREFIX}")
        endif()
        set(BREVANE_FILE_NAME "${prefix}${name}${CMAKE_SHARED_LIBRARY_SUFFIX}")
    else()
        set(BREVANE_FILE_TYPE VFT_APP)
        set(BREVANE_FILE_NAME "${name}${CMAKE_EXECUTABLE_SUFFIX}")
    endif()
    set(rc "${PROJECT_BINARY_DIR}/version-info/${target}.rc")
    configure_file("${PROJECT_SOURCE_DIR}/cmake/VersionInfo.rc.in" "${rc}" @ONLY)
    target_sources(${target} PRIVATE "${rc}")
endfunction()

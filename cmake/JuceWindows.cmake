# The framework's build for Windows, from Debian's framework and without touching it: its graphics
# module includes JPEG and PNG readers that need libjpeg and libpng, which Debian does not build for
# Windows. A copy of the module's source without those two includes, derived here at configure time,
# is compiled in place of the original, and the project's own JPEGImageFormat and PNGImageFormat on
# the Windows Imaging Component (src/image/WicImageFormats.cpp) take the readers' place, so that
# every caller of the two classes stays as it is.
set(original "${JUCE_MODULES_DIR}/juce_graphics/juce_graphics.cpp")
set(derived "${PROJECT_BINARY_DIR}/juce/juce_graphics.cpp")

file(READ "${original}" text)
foreach(loader IN ITEMS JPEGLoader PNGLoader)
    set(include_line "#include \"image_formats/juce_${loader}.cpp\"")
    string(FIND "${text}" "${include_line}" at)
    if(at EQUAL -1)
        message(FATAL_ERROR "${original} no longer includes juce_${loader}.cpp: check the derived "
                            "copy in cmake/JuceWindows.cmake against this version of the framework")
    endif()
    string(REPLACE "${include_line}" "// juce_${loader}.cpp: the project's own, on WIC" text "${text}")
endforeach()
# Written only when it changes, so that a new configure does not rebuild the module.
set(previous "")
if(EXISTS "${derived}")
    file(READ "${derived}" previous)
endif()
if(NOT previous STREQUAL text)
    file(WRITE "${derived}" "${text}")
endif()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${original}")
# Its includes are relative to the module's folder. (Its one warning says that the framework draws
# text with GDI under MinGW rather than DirectWrite, which is so.)
set_source_files_properties("${derived}" PROPERTIES
    INCLUDE_DIRECTORIES "${JUCE_MODULES_DIR}/juce_graphics" COMPILE_OPTIONS -Wno-cpp)

get_target_property(graphics_sources juce_graphics INTERFACE_SOURCES)
list(TRANSFORM graphics_sources REPLACE "^${original}$" "${derived}")
set_target_properties(juce_graphics PROPERTIES INTERFACE_SOURCES "${graphics_sources}")

target_sources(brevane_juce_core PRIVATE "${PROJECT_SOURCE_DIR}/src/image/WicImageFormats.cpp"
                                         "${PROJECT_SOURCE_DIR}/src/image/Wic.cpp")
target_include_directories(brevane_juce_core PRIVATE "${PROJECT_SOURCE_DIR}/src")
target_link_libraries(brevane_juce_core PUBLIC windowscodecs ole32 uuid)

# The windowed module's source is compiled in brevane_juce_gui without its module target, so what
# that target would give under MinGW is given here: an object file with more sections than the
# default format holds, and the DXGI library.
target_compile_options(brevane_juce_gui PRIVATE -Wa,-mbig-obj)
target_link_libraries(brevane_juce_gui PUBLIC dxgi)

# The framework's modules are compiled once, into one static library that every executable of
# the tree links; consumers inherit its include paths and module definitions.
add_library(brevane_juce STATIC)
add_library(brevane::juce ALIAS brevane_juce)

target_link_libraries(brevane_juce
    PRIVATE
        juce::juce_core
        juce::juce_events
        juce::juce_data_structures
        juce::juce_graphics
        juce::juce_gui_basics
    PUBLIC
        # Debian's framework decodes PNG and JPEG with the system's libraries. (Its recommended
        # flags are left out: they repeat the build type's, and would undo the sanitizer builds'
        # lighter debug information.)
        juce::pkgconfig_JUCE_IMG_LINUX_DEPS)

target_compile_definitions(brevane_juce
    PUBLIC
        JUCE_DISPLAY_SPLASH_SCREEN=0
        JUCE_REPORT_APP_USAGE=0
        JUCE_WEB_BROWSER=0
        JUCE_USE_CURL=0
        JUCE_MODAL_LOOPS_PERMITTED=1
        # Debug builds would print the framework's version on every start, into our output.
        JUCE_DISABLE_JUCE_VERSION_PRINTING=1
    INTERFACE
        $<TARGET_PROPERTY:brevane_juce,COMPILE_DEFINITIONS>)

# SYSTEM: the framework's headers are not ours to warn about.
target_include_directories(brevane_juce SYSTEM
    INTERFACE $<TARGET_PROPERTY:brevane_juce,INCLUDE_DIRECTORIES>)

set_target_properties(brevane_juce PROPERTIES POSITION_INDEPENDENT_CODE ON)

# The framework opens the X11 libraries at run time and closes them at exit, which leaves the
# leak checker with frames it cannot name. Under the sanitizers they are linked, so they stay
# mapped and the suppressions in scripts/lsan.supp can match them.
if(BREVANE_SANITIZERS)
    find_package(X11 REQUIRED)
    target_link_libraries(brevane_juce PUBLIC
        X11::X11 X11::Xext X11::Xcursor X11::Xinerama X11::Xrandr X11::Xrender)
endif()

# The framework's modules are compiled once, into two static libraries:
# - brevane::juce_core, the modules that need no window (core, events, data structures,
#   graphics), for the GUI-free core, brevane-cli and the controller's model;
# - brevane::juce_gui, the windowed module on top of it, for the desktop tool, tarvik-sim's window
#   and the GUI tests.
# Consumers inherit their module definitions and the include path of their own modules only, so
# that a GUI module's header does not even compile in a program that links the core alone.
set(BREVANE_JUCE_CORE_MODULES juce_core juce_events juce_data_structures juce_graphics)
get_target_property(BREVANE_JUCE_MODULES_ROOT juce_core INTERFACE_JUCE_MODULE_PATH)

# The framework keeps all its modules in one folder; the core's include path is a folder that
# holds links to its own modules and nothing else.
set(BREVANE_JUCE_CORE_INCLUDE "${CMAKE_BINARY_DIR}/juce-core-modules")
file(REMOVE_RECURSE "${BREVANE_JUCE_CORE_INCLUDE}")
file(MAKE_DIRECTORY "${BREVANE_JUCE_CORE_INCLUDE}")
foreach(module IN LISTS BREVANE_JUCE_CORE_MODULES)
    file(CREATE_LINK "${BREVANE_JUCE_MODULES_ROOT}/${module}"
        "${BREVANE_JUCE_CORE_INCLUDE}/${module}" SYMBOLIC)
endforeach()

#==================================================================================================
add_library(brevane_juce_core STATIC)
add_library(brevane::juce_core ALIAS brevane_juce_core)

list(TRANSFORM BREVANE_JUCE_CORE_MODULES PREPEND "juce::" OUTPUT_VARIABLE coreModuleTargets)
# (The framework's recommended flags are left out: they repeat the build type's, and would undo
# the sanitizer builds' lighter debug information.)
target_link_libraries(brevane_juce_core PRIVATE ${coreModuleTargets})
if(NOT WIN32)
    # Debian's framework decodes PNG and JPEG with the system's libraries.
    target_link_libraries(brevane_juce_core PUBLIC juce::pkgconfig_JUCE_IMG_LINUX_DEPS)
endif()

target_compile_definitions(brevane_juce_core
    PUBLIC
        JUCE_DISPLAY_SPLASH_SCREEN=0
        JUCE_REPORT_APP_USAGE=0
        JUCE_WEB_BROWSER=0
        JUCE_USE_CURL=0
        JUCE_MODAL_LOOPS_PERMITTED=1
        # Debug builds would print the framework's version on every start, into our output.
        JUCE_DISABLE_JUCE_VERSION_PRINTING=1
    INTERFACE
        $<TARGET_PROPERTY:brevane_juce_core,COMPILE_DEFINITIONS>)

# SYSTEM: the framework's headers are not ours to warn about. Every include folder the modules
# bring, but the one that holds all modules.
target_include_directories(brevane_juce_core SYSTEM
    INTERFACE
        "${BREVANE_JUCE_CORE_INCLUDE}"
        "$<FILTER:$<TARGET_PROPERTY:brevane_juce_core,INCLUDE_DIRECTORIES>,EXCLUDE,^${BREVANE_JUCE_MODULES_ROOT}/?$>")

set_target_properties(brevane_juce_core PROPERTIES POSITION_INDEPENDENT_CODE ON)

#==================================================================================================
# The windowed module alone: the modules below it come from brevane::juce_core, compiled there.
add_library(brevane_juce_gui STATIC)
add_library(brevane::juce_gui ALIAS brevane_juce_gui)

get_target_property(guiModuleSources juce_gui_basics INTERFACE_SOURCES)
target_sources(brevane_juce_gui PRIVATE ${guiModuleSources})
target_link_libraries(brevane_juce_gui PUBLIC brevane::juce_core)
target_compile_definitions(brevane_juce_gui
    PUBLIC $<TARGET_PROPERTY:juce_gui_basics,INTERFACE_COMPILE_DEFINITIONS>)
target_include_directories(brevane_juce_gui SYSTEM PUBLIC "${BREVANE_JUCE_MODULES_ROOT}")
set_target_properties(brevane_juce_gui PROPERTIES POSITION_INDEPENDENT_CODE ON)

# Fuzzing is steered by the coverage of our own code. The framework keeps its sanitizers but has
# no coverage counters: libFuzzer would otherwise walk all of the framework's edges after every
# run, most of the time of a run, for no guidance that matters.
if(BREVANE_SANITIZERS MATCHES "fuzzer-no-link")
    target_compile_options(brevane_juce_core PRIVATE -fno-sanitize=fuzzer-no-link)
    target_compile_options(brevane_juce_gui PRIVATE -fno-sanitize=fuzzer-no-link)
endif()

# The framework opens the X11 libraries at run time and closes them at exit, which leaves the
# leak checker with frames it cannot name. Under the sanitizers they are linked, so they stay
# mapped and the suppressions in scripts/lsan.supp can match them.
if(BREVANE_SANITIZERS)
    find_package(X11 REQUIRED)
    target_link_libraries(brevane_juce_gui PUBLIC
        X11::X11 X11::Xext X11::Xcursor X11::Xinerama X11::Xrandr X11::Xrender)
endif()

# On Windows: the picture libraries under the graphics module, and what the windowed module needs
# there.
if(WIN32)
    include(JuceWindows)
endif()

# The framework's build for Windows. Its graphics module reads and writes JPEG and PNG with
# libjpeg-turbo and libpng, as Debian's framework does on Linux (its juce_core.h turns the bundled
# copies off): the same libraries, cross-built for Windows (cmake/Windows.cmake).
find_package(PNG REQUIRED)
target_link_libraries(brevane_juce_core PUBLIC JPEG::JPEG PNG::PNG)

# The windowed module's source is compiled in brevane_juce_gui without its module target, so what
# that target would give under MinGW is given here: an object file with more sections than the
# default format holds, and the DXGI library.
target_compile_options(brevane_juce_gui PRIVATE -Wa,-mbig-obj)
target_link_libraries(brevane_juce_gui PUBLIC dxgi)

# Warnings for our own targets only: the framework's sources are compiled without them.
add_library(brevane_warnings INTERFACE)
add_library(brevane::warnings ALIAS brevane_warnings)
target_compile_options(brevane_warnings INTERFACE
    -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wcast-align -Wunused
    -Woverloaded-virtual -Wnull-dereference -Wformat=2 -Wimplicit-fallthrough
    $<$<COMPILE_LANGUAGE:CXX>:-Wold-style-cast>)

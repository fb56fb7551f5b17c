# BREVANE_SANITIZERS is a comma-separated list handed to -fsanitize (address,undefined | thread).
# It applies to everything in the tree, the framework included, so that no frame is left blind.
set(BREVANE_SANITIZERS "" CACHE STRING "Sanitizers for every target (e.g. address,undefined)")

if(BREVANE_SANITIZERS)
    add_compile_options(-fsanitize=${BREVANE_SANITIZERS} -fno-omit-frame-pointer
                        -fno-sanitize-recover=all)
    # A sanitizer's report needs functions, files and lines, nothing more: the full debug
    # information would cost a fifth of the build. A debugger wants the debug preset instead.
    if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
        add_compile_options(-gline-tables-only)
    else()
        add_compile_options(-g1)
    endif()
    add_link_options(-fsanitize=${BREVANE_SANITIZERS})
endif()

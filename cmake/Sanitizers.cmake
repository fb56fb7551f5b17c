# BREVANE_SANITIZERS is a comma-separated list handed to -fsanitize (address,undefined | thread).
# It applies to everything in the tree, the framework included, so that no frame is left blind.
set(BREVANE_SANITIZERS "" CACHE STRING "Sanitizers for every target (e.g. address,undefined)")

if(BREVANE_SANITIZERS)
    add_compile_options(-fsanitize=${BREVANE_SANITIZERS} -fno-omit-frame-pointer
                        -fno-sanitize-recover=all)
    add_link_options(-fsanitize=${BREVANE_SANITIZERS})
endif()

# The hardening Debian asks of the programs and libraries it ships, for every target built here
# (the framework included, which is compiled into them): the dynamic loader resolves every
# symbol at start and then makes the relocated data read-only (RELRO with BIND_NOW), and the C
# library checks the sizes of the buffers its string and memory functions are given where the
# compiler knows them (_FORTIFY_SOURCE=2, which needs an optimising build type). Not under the
# sanitizers, which check those calls themselves and take the unchecked functions for theirs.
if(NOT WIN32)
    add_link_options(LINKER:-z,relro LINKER:-z,now)
    if(NOT BREVANE_SANITIZERS)
        add_compile_options("$<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=2>")
    endif()
endif()

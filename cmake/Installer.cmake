# `make windows`: the Windows installer (NSIS, data/windows/installer.nsi) in packages/, from the
# programs of this build. The version is the project's.
find_program(MAKENSIS_EXECUTABLE makensis REQUIRED)

set(BREVANE_INSTALLER "${PROJECT_BINARY_DIR}/packages/brevane-${PROJECT_VERSION}-setup.exe")
set(script "${PROJECT_SOURCE_DIR}/data/windows/installer.nsi")
add_custom_command(OUTPUT "${BREVANE_INSTALLER}"
    COMMAND "${CMAKE_COMMAND}" -E make_directory "${PROJECT_BINARY_DIR}/packages"
    COMMAND "${MAKENSIS_EXECUTABLE}" -V2 -NOCD
            "-DVERSION=${PROJECT_VERSION}"
            "-DPROGRAMS=${PROJECT_BINARY_DIR}"
            "-DDATA=${PROJECT_SOURCE_DIR}/data"
            "-DOUTFILE=${BREVANE_INSTALLER}"
            "${script}"
    DEPENDS "${script}" "${PROJECT_SOURCE_DIR}/data/devices.d/tarvik.conf"
            Brevane brevane-cli tarvik-sim kelhidcom
    VERBATIM)
add_custom_target(installer ALL DEPENDS "${BREVANE_INSTALLER}")

# `make windows`: the Windows installer (NSIS, data/windows/installer.nsi) in packages/, from the
# programs of this build. The version is the project's.
find_program(MAKENSIS_EXECUTABLE makensis REQUIRED)

# The licence as Windows users read it (Notepad, the installer's licence page): CR LF line ends.
set(license "${PROJECT_SOURCE_DIR}/LICENSE")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${license}")
file(READ "${license}" text)
string(REPLACE "\n" "\r\n" text "${text}")
set(BREVANE_LICENSE_TXT "${PROJECT_BINARY_DIR}/installer/LICENSE.txt")
file(WRITE "${BREVANE_LICENSE_TXT}" "${text}")

set(BREVANE_INSTALLER "${PROJECT_BINARY_DIR}/packages/brevane-${PROJECT_VERSION}-setup.exe")
set(script "${PROJECT_SOURCE_DIR}/data/windows/installer.nsi")
# The desktop tool's icon, as the framework's tool made it (src/CMakeLists.txt), for the installer
# and the uninstaller too.
set(icon "${PROJECT_BINARY_DIR}/src/Brevane_artefacts/JuceLibraryCode/icon.ico")
add_custom_command(OUTPUT "${BREVANE_INSTALLER}"
    COMMAND "${CMAKE_COMMAND}" -E make_directory "${PROJECT_BINARY_DIR}/packages"
    COMMAND "${MAKENSIS_EXECUTABLE}" -V2 -NOCD
            "-DVERSION=${PROJECT_VERSION}"
            "-DPROGRAMS=${PROJECT_BINARY_DIR}"
            "-DDATA=${PROJECT_SOURCE_DIR}/data"
            "-DLICENSE=${BREVANE_LICENSE_TXT}"
            "-DICON=${icon}"
            "-DOUTFILE=${BREVANE_INSTALLER}"
            "${script}"
    DEPENDS "${script}" "${PROJECT_SOURCE_DIR}/data/windows/devices.d/tarvik.conf"
            "${BREVANE_LICENSE_TXT}" Brevane brevane-cli tarvik-sim kelhidcom
    VERBATIM)
add_custom_target(installer ALL DEPENDS "${BREVANE_INSTALLER}")

# The Debian packages that `make package` builds from the release build, with CPack:
#   brevane      the desktop tool, brevane-cli, our HID library (private, beside them), the shipped
#                device table, the desktop entry, icon, metainfo, manual pages and completion;
#   brevane-sim  tarvik-sim, the virtual controller, for trying and testing.
# Install rules name their package by component (brevane, sim); the default component is
# brevane. The component `development` (the library's header and link name) goes in no package.
# The version is the project's; nothing here repeats it.

# Where the project shows itself to the world. Placeholders under the reserved .example domain
# until the project has a public home: set them before a release.
set(BREVANE_HOMEPAGE "https://brevane.example" CACHE STRING "The project's home page")
set(BREVANE_SCREENSHOT_URL "${BREVANE_HOMEPAGE}/docs/transfer.png" CACHE STRING
    "Where the screenshot of docs/transfer.png is published, for software centres")
set(BREVANE_MAINTAINER "Brevane maintainers <maintainers@brevane.example>" CACHE STRING
    "The packages' Maintainer field")
# The AppStream component id: the reverse of a domain the project owns, never to change once
# published.
set(BREVANE_APPSTREAM_ID "example.brevane.Brevane")
# The day this PROJECT_VERSION was released: change both together.
set(BREVANE_RELEASE_DATE "2026-12-15")

set(BREVANE_PACKAGE_brevane brevane)
set(BREVANE_PACKAGE_sim brevane-sim)
set(BREVANE_METAINFO_FILE "${PROJECT_BINARY_DIR}/data/${BREVANE_APPSTREAM_ID}.metainfo.xml")

find_program(GZIP_EXECUTABLE gzip REQUIRED)

set(CPACK_GENERATOR DEB)
set(CPACK_VERBATIM_VARIABLES ON) # the descriptions hold quotes
set(CPACK_PACKAGE_NAME brevane)
set(CPACK_PACKAGE_VENDOR Halvard)
set(CPACK_PACKAGE_DIRECTORY "${PROJECT_BINARY_DIR}/packages")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL brevane sim)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT) # NAME_VERSION_ARCH.deb
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${BREVANE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${BREVANE_HOMEPAGE}")
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)

set(CPACK_DEBIAN_BREVANE_PACKAGE_NAME "${BREVANE_PACKAGE_brevane}")
set(CPACK_DEBIAN_BREVANE_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_BREVANE_DESCRIPTION [=[put a picture on the display of the Tarvik DJ controller
Brevane puts a picture of your choice onto the 240 x 240 display of the
Tarvik DJ controller over USB. Open or drop a BMP, JPG, PNG or GIF file,
check the preview of what the controller will show, and transfer it; Delete
removes the stored picture after a confirmation.

The package holds the desktop tool, brevane-cli for scripts and headless
machines, and the HID library that both use. A controller plugged into this
computer is made usable with "brevane-cli add-device" and the udev rule that
"brevane-cli udev-rule" prints; see brevane-cli(1).]=])

set(CPACK_DEBIAN_SIM_PACKAGE_NAME "${BREVANE_PACKAGE_sim}")
set(CPACK_DEBIAN_SIM_PACKAGE_SECTION devel)
# The framework opens libX11 at run time for its windows, so the library search of shlibdeps
# never sees it; without it the simulator finds no display. The desktop tool links it.
set(CPACK_DEBIAN_SIM_PACKAGE_DEPENDS "libx11-6")
set(CPACK_DEBIAN_SIM_DESCRIPTION [=[virtual Tarvik controller for trying and testing Brevane
tarvik-sim behaves like a Tarvik DJ controller plugged into this computer:
Brevane and brevane-cli send it pictures as they would to the real one, and
it shows the picture it stored on a virtual screen in a window of its own,
or runs without one.

Options make it misbehave on purpose (error answers, silence, unplugging
halfway through a transfer) to try how the tool copes. It is not needed to
use a real controller.]=])

include(CPack)

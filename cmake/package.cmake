# The Debian package: `cpack -G DEB` in the build directory makes velvet1_VERSION_ARCH.deb
# from the install rules, its library dependencies found by dpkg-shlibdeps.
set(CPACK_PACKAGE_NAME velvet1)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The velvet1 developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "1996 DOS advertisement for a dial-up board, in VGA text mode")
set(CPACK_PACKAGE_DESCRIPTION
  "A faithful port of a small DOS program of 1996 that advertised the dial-up
bulletin board Velvet Circuits: 80x25 colour text animated only through
the VGA palette, with an FM song on an emulated OPL2 chip (AdPlug). The show
lasts about 75 seconds.
.
velvet1 plays it in a terminal, velvet1-vga in a window drawn like a VGA text
screen, and velvet1-record records it to a trace, a WAV file, PNG frames or,
through ffmpeg, a video. velvet1-door shows it to a bulletin board's callers,
as a door or as a telnet service (systemd units included, not enabled).")
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "The velvet1 developers <velvet1@example.org>"
  CACHE STRING "Maintainer field of the Debian package")
# Not "games": Debian keeps those in /usr/games, which root's PATH lacks; the programs are
# demos (manual section 6) installed in the usual bin directory.
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS ffmpeg)
set(CPACK_DEBIAN_PACKAGE_SUGGESTS adplay)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS OFF)

# Checks at cpack time that the tools the Depends field is made with are there.
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_SOURCE_DIR}/cmake/package_tools.cmake)

set(CPACK_GENERATOR DEB)
set(CPACK_SOURCE_GENERATOR "")
include(CPack)

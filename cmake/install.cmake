# Install rules: the three programs, their manual pages (section 6, games and demos), the
# song as an HSC module for other players, the desktop entry with an icon cut from the
# show's own frames, the AppStream metainfo, and the README and licences.
include(GNUInstallDirs)

# Only a build of the native programs has anything to install.
foreach(program velvet1 velvet1-vga velvet1-record velvet1-door)
  if(NOT TARGET ${program})
    return()
  endif()
endforeach()

set(VELVET_APPSTREAM_ID org.velvet1.velvet1)
set(VELVET_INSTALL_DATADIR ${CMAKE_INSTALL_DATADIR}/velvet1)

install(TARGETS velvet1 velvet1-vga velvet1-record velvet1-door
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${VELVET_SONG_HSC} DESTINATION ${VELVET_INSTALL_DATADIR})

# Manual pages carry the version; they are installed compressed, as Debian wants them.
find_program(VELVET_GZIP gzip REQUIRED)
set(VELVET_MAN_PAGES)
foreach(page velvet1 velvet1-vga velvet1-record velvet1-door)
  configure_file(${CMAKE_SOURCE_DIR}/docs/man/${page}.6.in ${CMAKE_BINARY_DIR}/man/${page}.6 @ONLY)
  add_custom_command(
    OUTPUT ${CMAKE_BINARY_DIR}/man/${page}.6.gz
    COMMAND ${VELVET_GZIP} -9nf -k ${CMAKE_BINARY_DIR}/man/${page}.6
    DEPENDS ${CMAKE_BINARY_DIR}/man/${page}.6
    COMMENT "Compressing the manual page ${page}(6)")
  list(APPEND VELVET_MAN_PAGES ${CMAKE_BINARY_DIR}/man/${page}.6.gz)
endforeach()
add_custom_target(man_pages ALL DEPENDS ${VELVET_MAN_PAGES})
install(FILES ${VELVET_MAN_PAGES} DESTINATION ${CMAKE_INSTALL_MANDIR}/man6)

# The icon: 64x64 pixels of the title scene three seconds in, each pixel doubled.
add_executable(show_icon ${CMAKE_SOURCE_DIR}/tools/show_icon.cpp)
target_link_libraries(show_icon PRIVATE PkgConfig::PNG)
set(VELVET_ICON_FRAMES ${CMAKE_BINARY_DIR}/icon/frames)
set(VELVET_ICON ${CMAKE_BINARY_DIR}/icon/velvet1-vga.png)
add_custom_command(
  OUTPUT ${VELVET_ICON}
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${VELVET_ICON_FRAMES}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/icon
  COMMAND velvet1-record --frames ${VELVET_ICON_FRAMES} --fps 1
  COMMAND show_icon ${VELVET_ICON_FRAMES}/frame_000003.png 0 0 64 2 ${VELVET_ICON}
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${VELVET_ICON_FRAMES}
  DEPENDS velvet1-record show_icon
  COMMENT "Drawing the desktop icon from a frame of the show")
add_custom_target(desktop_icon ALL DEPENDS ${VELVET_ICON})
install(FILES ${VELVET_ICON} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/128x128/apps)

install(FILES ${CMAKE_SOURCE_DIR}/packaging/velvet1-vga.desktop
  DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
configure_file(${CMAKE_SOURCE_DIR}/packaging/${VELVET_APPSTREAM_ID}.metainfo.xml.in
  ${CMAKE_BINARY_DIR}/${VELVET_APPSTREAM_ID}.metainfo.xml @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/${VELVET_APPSTREAM_ID}.metainfo.xml
  DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

# The changelog is in Debian's format, which the package needs and any reader can follow.
add_custom_command(
  OUTPUT ${CMAKE_BINARY_DIR}/doc/changelog.gz
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/doc
  COMMAND ${VELVET_GZIP} -9n -c ${CMAKE_SOURCE_DIR}/packaging/changelog > ${CMAKE_BINARY_DIR}/doc/changelog.gz
  DEPENDS ${CMAKE_SOURCE_DIR}/packaging/changelog
  COMMENT "Compressing the changelog")
add_custom_target(changelog ALL DEPENDS ${CMAKE_BINARY_DIR}/doc/changelog.gz)
install(FILES
  ${CMAKE_SOURCE_DIR}/README.md
  ${CMAKE_SOURCE_DIR}/LICENSE
  ${CMAKE_SOURCE_DIR}/THIRD-PARTY.md
  ${CMAKE_SOURCE_DIR}/packaging/copyright
  ${CMAKE_BINARY_DIR}/doc/changelog.gz
  DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES ${CMAKE_SOURCE_DIR}/LICENSES/CC-BY-SA-4.0.txt
  DESTINATION ${CMAKE_INSTALL_DOCDIR}/LICENSES)

# The door as a telnet service: systemd's socket and service units, installed and left
# disabled (nothing enables them; a sysop runs systemctl enable --now velvet1-telnet.socket).
configure_file(${CMAKE_SOURCE_DIR}/packaging/velvet1-telnet@.service.in
  ${CMAKE_BINARY_DIR}/systemd/velvet1-telnet@.service @ONLY)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/velvet1-telnet.socket
  ${CMAKE_BINARY_DIR}/systemd/velvet1-telnet@.service
  DESTINATION lib/systemd/system)

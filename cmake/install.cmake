# Install rules: the four programs, their manual pages (section 6, games and demos), the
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
# AppStream wants web addresses for the home page and the screenshot: only the one who
# publishes the project knows them, so they are named at configure time or left out.
set(VELVET_HOMEPAGE_URL "" CACHE STRING "The project's home page, for the metainfo")
set(VELVET_SCREENSHOT_URL "" CACHE STRING
  "Where docs/velvet1-title.png is published (default: VELVET_HOMEPAGE_URL/velvet1-title.png)")
set(VELVET_METAINFO_LINKS "")
if(VELVET_HOMEPAGE_URL)
  set(screenshot_url "${VELVET_SCREENSHOT_URL}")
  if(NOT screenshot_url)
    string(REGEX REPLACE "/+$" "" screenshot_url "${VELVET_HOMEPAGE_URL}")
    string(APPEND screenshot_url "/velvet1-title.png")
  endif()
  string(CONCAT VELVET_METAINFO_LINKS
    "  <url type=\"homepage\">${VELVET_HOMEPAGE_URL}</url>\n"
    "  <screenshots>\n"
    "    <screenshot type=\"default\">\n"
    "      <caption>The opening title: the board's name woven over the screen</caption>\n"
    "      <image>${screenshot_url}</image>\n"
    "    </screenshot>\n"
    "  </screenshots>\n")
endif()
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
# The installed README is the source tree's with a note under its title on where its
# build/ paths are once installed; its two pictures go beside it, where its links point.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/README.md)
file(READ ${CMAKE_SOURCE_DIR}/README.md readme)
string(FIND "${readme}" "\n" title_end)
math(EXPR body_start "${title_end} + 1")
string(SUBSTRING "${readme}" 0 ${body_start} readme_title)
string(SUBSTRING "${readme}" ${body_start} -1 readme_body)
file(WRITE ${CMAKE_BINARY_DIR}/doc/README.md "${readme_title}
> This copy is installed with the programs. They are on the `PATH` here (in `PREFIX/bin`):
> where it says `build/velvet1`, `build/velvet1-vga` or `build/velvet1-record`, run
> `velvet1`, `velvet1-vga` or `velvet1-record`; `man 6 velvet1` (and `velvet1-vga`,
> `velvet1-record`) shows the manual pages. Building, the tests, the benchmarks and the
> web page need the source tree.
${readme_body}")
install(FILES ${CMAKE_SOURCE_DIR}/docs/velvet1-title.png ${CMAKE_SOURCE_DIR}/docs/velvet1-board.gif
  DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs)
install(FILES
  ${CMAKE_BINARY_DIR}/doc/README.md
  ${CMAKE_SOURCE_DIR}/LICENSE
  ${CMAKE_SOURCE_DIR}/THIRD-PARTY.md
  ${CMAKE_SOURCE_DIR}/packaging/copyright
  ${CMAKE_BINARY_DIR}/doc/changelog.gz
  DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES ${CMAKE_SOURCE_DIR}/LICENSES/CC-BY-SA-4.0.txt
  DESTINATION ${CMAKE_INSTALL_DOCDIR}/LICENSES)

# The door as a telnet service: systemd's socket and service units, installed and left
# disabled (nothing enables them; a sysop runs systemctl enable --now velvet1-telnet.socket).
# The service names the program where this install puts it, so it is written when the
# install runs, from that install's prefix (the package's is /usr, whatever was configured).
install(CODE "
  set(CMAKE_INSTALL_FULL_BINDIR \"${CMAKE_INSTALL_BINDIR}\")
  if(NOT IS_ABSOLUTE \"\${CMAKE_INSTALL_FULL_BINDIR}\")
    set(CMAKE_INSTALL_FULL_BINDIR \"\${CMAKE_INSTALL_PREFIX}/\${CMAKE_INSTALL_FULL_BINDIR}\")
  endif()
  configure_file(\"${CMAKE_SOURCE_DIR}/packaging/velvet1-telnet@.service.in\"
    \"${CMAKE_BINARY_DIR}/systemd/velvet1-telnet@.service\" @ONLY)
")
install(FILES ${CMAKE_SOURCE_DIR}/packaging/velvet1-telnet.socket
  ${CMAKE_BINARY_DIR}/systemd/velvet1-telnet@.service
  DESTINATION lib/systemd/system)

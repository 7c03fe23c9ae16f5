# What `cmake --install` puts where, and the packages CPack makes from it.
# The program needs nothing beside itself: only the executable, its manual
# page and its documents are installed, and on POSIX desktops an entry that
# lets a file manager open a video with it, and that entry's icon; Windows
# gets an installer that does the same for Explorer.
set(PACKAGE_NAME lumafox-tambourloft)
set(CPACK_PACKAGE_VENDOR "Lumafox")

if(WIN32)
  # The zip holds exactly the two executables (the console one for the
  # command line, the windowless one for the desktop), the README and the
  # licence; the installer the same and the icon.
  install(TARGETS lumafox-tambourloft lumafox-tambourloftw RUNTIME DESTINATION .)
  install(FILES README.md LICENSE DESTINATION .)
  include(cmake/windows_package.cmake)
  set(CPACK_GENERATOR ZIP NSIS)
  set(CPACK_PACKAGE_FILE_NAME ${PACKAGE_NAME}-${PROJECT_VERSION}-windows)
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
else()
  # As Debian lays documents out: the manual page and the change log
  # compressed, the licence under the name copyright.
  include(GNUInstallDirs)
  set(MAN_PAGE ${CMAKE_BINARY_DIR}/lumafox-tambourloft.1)
  configure_file(man/lumafox-tambourloft.1.in ${MAN_PAGE} @ONLY)
  configure_file(cmake/changelog.in ${CMAKE_BINARY_DIR}/changelog @ONLY)
  add_custom_command(OUTPUT ${MAN_PAGE}.gz ${CMAKE_BINARY_DIR}/changelog.gz
    COMMAND gzip -9nc ${MAN_PAGE} > ${MAN_PAGE}.gz
    COMMAND gzip -9nc ${CMAKE_BINARY_DIR}/changelog > ${CMAKE_BINARY_DIR}/changelog.gz
    DEPENDS ${MAN_PAGE} ${CMAKE_BINARY_DIR}/changelog
    COMMENT "Compressing the manual page and the change log")
  add_custom_target(documents ALL DEPENDS ${MAN_PAGE}.gz ${CMAKE_BINARY_DIR}/changelog.gz)
  install(TARGETS lumafox-tambourloft RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${MAN_PAGE}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES README.md ${CMAKE_BINARY_DIR}/changelog.gz DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${PACKAGE_NAME})
  install(FILES LICENSE DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${PACKAGE_NAME} RENAME copyright)
  install(FILES desktop/${PACKAGE_NAME}.desktop DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/applications)
  install(FILES desktop/${PACKAGE_NAME}.svg DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/icons/hicolor/scalable/apps)
  set(CPACK_GENERATOR DEB TGZ)
  set(CPACK_PACKAGE_FILE_NAME ${PACKAGE_NAME}-${PROJECT_VERSION})
endif()

set(CPACK_PACKAGE_NAME ${PACKAGE_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Lumafox Tambour Loft team <tambourloft@lumafox.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "themed web video player served from one executable")
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_CHECKSUM SHA256)

# Debian: the binary's own library needs (dpkg-shlibdeps), xdg-utils, whose
# xdg-open opens the browser, and ffmpeg as a recommendation, so that apt
# installs the converter of what browsers cannot play by default (the
# program runs it; it links none of it).
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS xdg-utils)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS ffmpeg)
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "The Tambour Loft Player is a web video player page with twenty colour\n\
themes, a hundred photo skins, playback controls and an equalizer board.\n\
One self-contained executable carries the page and a capture of it,\n\
serves them on 127.0.0.1 and opens the player in the browser, which does\n\
all media work; nothing else needs installing.")
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_SOURCE_DIR}/LICENSE)
include(CPack)

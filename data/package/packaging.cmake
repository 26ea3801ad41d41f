# `make package`: build/horvant-desktop_<version>_<arch>.deb through CPack's
# DEB generator. Depends comes from the shared libraries the program links
# (dpkg-shlibdeps); the desktop and icon-cache updates are dpkg triggers of
# desktop-file-utils and the hicolor theme, so the package has no scripts.
set(HORVANT_PACKAGE_NAME horvant-desktop)
set(HORVANT_PACKAGE_MAINTAINER "Horvant developers <dev@horvant.example>")
set(HORVANT_APP_ID app.horvant.desktop)
set(HORVANT_PACKAGING_DIR ${CMAKE_CURRENT_LIST_DIR})

include(GNUInstallDirs)
install(TARGETS horvant RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${CMAKE_SOURCE_DIR}/data/${HORVANT_APP_ID}.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${CMAKE_SOURCE_DIR}/data/${HORVANT_APP_ID}.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
foreach(pair "32x32.png:32x32" "48x48.png:48x48" "64x64.png:64x64" "128x128.png:128x128"
             "128x128@2x.png:256x256")
  string(REPLACE ":" ";" pair "${pair}")
  list(GET pair 0 file)
  list(GET pair 1 size)
  install(FILES ${CMAKE_SOURCE_DIR}/data/icons/${file}
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}/apps
          RENAME ${HORVANT_APP_ID}.png)
endforeach()
file(GLOB HORVANT_SYMBOLIC_ICONS ${CMAKE_SOURCE_DIR}/data/tray/*-symbolic.svg)
install(FILES ${HORVANT_SYMBOLIC_ICONS}
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/status)

set(HORVANT_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/${HORVANT_PACKAGE_NAME})
configure_file(${HORVANT_PACKAGING_DIR}/changelog.in ${CMAKE_BINARY_DIR}/packaging/changelog @ONLY)
add_custom_command(
  OUTPUT ${CMAKE_BINARY_DIR}/packaging/changelog.gz
  COMMAND gzip -9nkf ${CMAKE_BINARY_DIR}/packaging/changelog
  DEPENDS ${CMAKE_BINARY_DIR}/packaging/changelog
  VERBATIM)
add_custom_target(package_changelog ALL DEPENDS ${CMAKE_BINARY_DIR}/packaging/changelog.gz)
install(FILES ${HORVANT_PACKAGING_DIR}/copyright ${CMAKE_BINARY_DIR}/packaging/changelog.gz
        DESTINATION ${HORVANT_DOC_DIR})
# The manual page, compressed as Debian ships them.
add_custom_command(
  OUTPUT ${CMAKE_BINARY_DIR}/packaging/horvant.1.gz
  COMMAND gzip -9nc ${HORVANT_PACKAGING_DIR}/horvant.1 > ${CMAKE_BINARY_DIR}/packaging/horvant.1.gz
  DEPENDS ${HORVANT_PACKAGING_DIR}/horvant.1
  VERBATIM)
add_custom_target(package_manual ALL DEPENDS ${CMAKE_BINARY_DIR}/packaging/horvant.1.gz)
install(FILES ${CMAKE_BINARY_DIR}/packaging/horvant.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${HORVANT_PACKAGE_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Horvant Stempeluhr")
set(CPACK_PACKAGE_CONTACT "${HORVANT_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)  # <name>_<version>_<arch>.deb
set(CPACK_DEBIAN_PACKAGE_NAME ${HORVANT_PACKAGE_NAME})
# CPack puts the summary above as the synopsis line; this is the extended
# description that Debian asks for below it.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Die Stempeluhr in der Statusleiste des Desktops: ein- und ausstempeln,
Pausen und die Woche im Blick, verbunden mit dem Horvant-Server.")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${HORVANT_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Depends from the libraries the program links.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The API key is kept in the Secret Service; without a provider the app asks for it anew.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "gnome-keyring | org.freedesktop.secrets")
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
include(CPack)

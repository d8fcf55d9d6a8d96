# Install rules and the Debian package: programs in bin/, manual pages, README and the example kiosk
# service under share/doc/thevex/.
include(GNUInstallDirs)

# Manual pages go out compressed, as Debian and man-db expect; -n keeps the archive the same every build.
find_program(GZIP_PROGRAM gzip REQUIRED)
set(vex_man_pages thevexv1 vexsay)
install(TARGETS thevexv1 vexsay RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(TARGET portcal)
  install(TARGETS portcal RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  list(APPEND vex_man_pages portcal)
endif()
set(vex_man_gz)
foreach(page ${vex_man_pages})
  set(gz ${CMAKE_BINARY_DIR}/man/${page}.1.gz)
  add_custom_command(OUTPUT ${gz}
    COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/man/${page}.1 ${CMAKE_BINARY_DIR}/man/${page}.1
    COMMAND ${GZIP_PROGRAM} -9nf ${CMAKE_BINARY_DIR}/man/${page}.1
    DEPENDS ${CMAKE_SOURCE_DIR}/man/${page}.1 VERBATIM)
  list(APPEND vex_man_gz ${gz})
endforeach()
add_custom_target(man_pages ALL DEPENDS ${vex_man_gz})
install(FILES ${vex_man_gz} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES README.md CONTRIBUTING.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
# The manual's pages and pictures beside the README, so its links lead where it is installed.
file(GLOB vex_doc_pages CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/docs/*.md)
install(FILES ${vex_doc_pages} DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs)
install(DIRECTORY docs/pictures DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs FILES_MATCHING PATTERN "*.png")
# The unit names the program where this install puts it: the prefix is the one of the install
# itself (cmake --install --prefix, or CPack's /usr), known only when it runs.
install(CODE "
  set(VEX_BINDIR \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
  configure_file(\"${CMAKE_SOURCE_DIR}/packaging/thevex-kiosk.service.in\"
                 \"${CMAKE_BINARY_DIR}/packaging/thevex-kiosk.service\" @ONLY)
")
install(FILES ${CMAKE_BINARY_DIR}/packaging/thevex-kiosk.service packaging/thevex-panel.env
        DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)
# Notify commands for VEX_NOTIFY (mail, push), to copy and fill in.
install(PROGRAMS packaging/notify-mail packaging/notify-push DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME thevex)
set(CPACK_PACKAGE_VERSION 1.1.0)
set(CPACK_PACKAGE_CONTACT "The V.E.X. Makers <vex@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "eight-point alarm annunciator for the Linux console")
set(CPACK_PACKAGE_DESCRIPTION
  "Turns a PC and its terminal into an eight-point annunciator panel: field contacts on a game port
(or a simulator), a colour status board, speech and sounds, and every alarm, acknowledgement and
return recorded on a printer, in EVENT.DAT and, when asked, in the system log.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# ALSA is opened at run time, so dpkg-shlibdeps cannot see it; sound needs it, the rest does not.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libasound2 | libasound2t64")
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
include(CPack)

# Included by Package.cmake: the package pvelmar-server (component server): the program, its
# manual page, the page it hands out and the jsPsych package folder under /usr/share/pvelmar,
# a systemd unit with its settings in /etc/pvelmar/server.conf (a conffile), and the maintainer
# scripts that make the service's system user. Sets pvelmar_server_component to server when the
# package can be made, else leaves it empty and says why.
set(pvelmar_server_component "")
if(NOT TARGET pvelmar-server)
  message(STATUS "No pvelmar-server in this build: its package is not made")
  return()
endif()
# The page is the emscripten build's (web/WebBuild.cmake): with it off there is nothing to serve.
if(NOT PVELMAR_WEB_SITE)
  message(STATUS "pvelmar-server's package needs the page: configure with -DPVELMAR_WEB=ON "
                  "(Debian's emscripten, and npm ci --prefix tests/web for jsPsych); only the desktop "
                  "package is made")
  return()
endif()
set(pvelmar_server_component server)
get_filename_component(pvelmar_web_build ${PVELMAR_WEB_SITE} DIRECTORY)
set(pvelmar_server_pkg ${pvelmar_pkg}/server)
set(pvelmar_server_doc ${CMAKE_INSTALL_DATADIR}/doc/pvelmar-server)

# The manual page from --help, as the desktop program's.
set(pvelmar_server_outputs "")
if(PVELMAR_HELP2MAN)
  add_custom_command(
    OUTPUT ${pvelmar_server_pkg}/pvelmar-server.1.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${pvelmar_server_pkg}
    COMMAND ${PVELMAR_HELP2MAN} --no-info --section=1
            --name=host\ online\ studies\ and\ keep\ the\ rows\ their\ subjects\ send
            --include=${CMAKE_CURRENT_LIST_DIR}/pvelmar-server.h2m
            --output=${pvelmar_server_pkg}/pvelmar-server.1 $<TARGET_FILE:pvelmar-server>
    COMMAND gzip -9nf ${pvelmar_server_pkg}/pvelmar-server.1
    DEPENDS pvelmar-server ${CMAKE_CURRENT_LIST_DIR}/pvelmar-server.h2m
    COMMENT "Making pvelmar-server's manual page from --help")
  list(APPEND pvelmar_server_outputs ${pvelmar_server_pkg}/pvelmar-server.1.gz)
endif()
configure_file(${CMAKE_CURRENT_LIST_DIR}/changelog.in ${pvelmar_server_pkg}/changelog @ONLY)
add_custom_command(
  OUTPUT ${pvelmar_server_pkg}/changelog.gz
  COMMAND gzip -9nkf ${pvelmar_server_pkg}/changelog
  DEPENDS ${pvelmar_server_pkg}/changelog)
list(APPEND pvelmar_server_outputs ${pvelmar_server_pkg}/changelog.gz)
add_custom_target(pvelmar_server_package_files ALL DEPENDS ${pvelmar_server_outputs})

install(TARGETS pvelmar-server RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT server)
if(PVELMAR_HELP2MAN)
  install(FILES ${pvelmar_server_pkg}/pvelmar-server.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT server)
else()
  install(CODE "message(FATAL_ERROR \"pvelmar-server's manual page was not made: help2man is missing (Debian: help2man). Install it and configure again.\")"
          COMPONENT server)
endif()
# What the program serves: the page at /NAME/ and the jsPsych package at /jspsych-pvelmar/.
install(DIRECTORY ${PVELMAR_WEB_SITE}/ DESTINATION ${CMAKE_INSTALL_DATADIR}/pvelmar/site COMPONENT server)
install(DIRECTORY ${pvelmar_web_build}/jspsych-pvelmar/ DESTINATION ${CMAKE_INSTALL_DATADIR}/pvelmar/jspsych-pvelmar
        COMPONENT server)
# The unit goes where Debian 12's systemd and debhelper put packaged units.
install(FILES ${CMAKE_CURRENT_LIST_DIR}/pvelmar-server.service DESTINATION /lib/systemd/system COMPONENT server)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/server.conf DESTINATION /etc/pvelmar COMPONENT server)
install(DIRECTORY DESTINATION /etc/pvelmar/studies COMPONENT server)
install(FILES ${PROJECT_SOURCE_DIR}/docs/server.md ${CMAKE_CURRENT_LIST_DIR}/copyright ${pvelmar_server_pkg}/changelog.gz
        DESTINATION ${pvelmar_server_doc} COMPONENT server)
install(FILES ${PROJECT_SOURCE_DIR}/docs/examples/adjustment.study DESTINATION ${pvelmar_server_doc}/examples COMPONENT server)

set(CPACK_DEBIAN_SERVER_PACKAGE_NAME pvelmar-server)
string(JOIN "\n" CPACK_DEBIAN_SERVER_DESCRIPTION
  "online studies of PVelmar and the rows their subjects send"
  "pvelmar-server hosts PVelmar's studies for subjects who run them in their"
  "own browser (from Prolific and the like), and keeps every row they send in"
  "SQLite on one machine or in PostgreSQL, which several servers can share."
  "A row is answered only once it is committed, and a row sent again is stored"
  "once. Rows are taken only from pages the server handed out, in the study's"
  "columns, within the study's number of trials and a size limit."
  ""
  "\"pvelmar-server export\" writes the rows as the desktop program's data file,"
  "which \"pvelmar report\" reads. The package runs the server as a systemd"
  "service under a user of its own; it needs no display and no Qt.")
# adduser makes the service's user in postinst.
set(CPACK_DEBIAN_SERVER_PACKAGE_DEPENDS "adduser")
set(CPACK_DEBIAN_SERVER_PACKAGE_SECTION web)
set(CPACK_DEBIAN_SERVER_PACKAGE_CONTROL_EXTRA
    ${CMAKE_CURRENT_LIST_DIR}/conffiles ${CMAKE_CURRENT_LIST_DIR}/postinst
    ${CMAKE_CURRENT_LIST_DIR}/prerm ${CMAKE_CURRENT_LIST_DIR}/postrm)
set(CPACK_DEBIAN_SERVER_PACKAGE_CONTROL_STRICT_PERMISSION ON)

# Included by the top-level CMakeLists after the programs' targets and the page's build: what
# `cmake --install` puts on a system and the Debian packages that
# `cmake --build <dir> --target package` makes of it: pvelmar (the desktop program, component
# desktop) and pvelmar-server (component server, with the page it serves; see Server.cmake).
# A sanitized build is never packaged: its program needs the sanitizers' run-time libraries.
if(PVELMAR_SANITIZE)
  return()
endif()

include(GNUInstallDirs)
set(pvelmar_pkg ${PROJECT_BINARY_DIR}/packaging)
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(PVELMAR_MAINTAINER "The PVelmar developers <maintainers@users.noreply.c-seed-d9b153b0.example>")

# The icon, drawn by a tool of ours over QtGui, so that no converter is needed to make the PNGs.
find_package(Qt6 REQUIRED COMPONENTS Gui)
add_executable(pvelmar_icon ${CMAKE_CURRENT_LIST_DIR}/DrawIcon.cpp)
target_link_libraries(pvelmar_icon PRIVATE Qt6::Gui)
add_custom_command(
  OUTPUT ${pvelmar_pkg}/icons/scalable/apps/pvelmar.svg
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${pvelmar_pkg}/icons
  COMMAND pvelmar_icon ${pvelmar_pkg}/icons
  DEPENDS pvelmar_icon
  COMMENT "Drawing the icon")

# The manual page from --help, through a link named as the installed command, so that the page
# says `pvelmar`. Without help2man the build goes on and only installing refuses (below).
find_program(PVELMAR_HELP2MAN help2man DOC "help2man, which makes the manual page from --help (Debian: help2man)")
set(pvelmar_pkg_outputs ${pvelmar_pkg}/icons/scalable/apps/pvelmar.svg)
if(PVELMAR_HELP2MAN)
  add_custom_command(
    OUTPUT ${pvelmar_pkg}/pvelmar.1.gz
    COMMAND ${CMAKE_COMMAND} -E create_symlink $<TARGET_FILE:PVelmar> ${pvelmar_pkg}/pvelmar
    COMMAND ${PVELMAR_HELP2MAN} --no-info --section=1
            --name=run\ visual\ size-illusion\ trials\ and\ record\ them
            --include=${CMAKE_CURRENT_LIST_DIR}/pvelmar.h2m --output=${pvelmar_pkg}/pvelmar.1
            ${pvelmar_pkg}/pvelmar
    COMMAND gzip -9nf ${pvelmar_pkg}/pvelmar.1
    DEPENDS PVelmar ${CMAKE_CURRENT_LIST_DIR}/pvelmar.h2m
    COMMENT "Making the manual page from --help")
  list(APPEND pvelmar_pkg_outputs ${pvelmar_pkg}/pvelmar.1.gz)
endif()

# The Debian changelog names the version being packaged.
string(TIMESTAMP PVELMAR_CHANGELOG_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
configure_file(${CMAKE_CURRENT_LIST_DIR}/changelog.in ${pvelmar_pkg}/changelog @ONLY)
add_custom_command(
  OUTPUT ${pvelmar_pkg}/changelog.gz
  COMMAND gzip -9nkf ${pvelmar_pkg}/changelog
  DEPENDS ${pvelmar_pkg}/changelog)
list(APPEND pvelmar_pkg_outputs ${pvelmar_pkg}/changelog.gz)
add_custom_target(pvelmar_package_files ALL DEPENDS ${pvelmar_pkg_outputs})

# The command is `pvelmar`, lower case as commands on the PATH are; the build keeps its PVelmar.
install(TARGETS PVelmar RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT desktop)
install(CODE "file(RENAME \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/PVelmar\"
                          \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/pvelmar\")"
        COMPONENT desktop)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/pvelmar.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications
        COMPONENT desktop)
install(DIRECTORY ${pvelmar_pkg}/icons/ DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor COMPONENT desktop)
if(PVELMAR_HELP2MAN)
  install(FILES ${pvelmar_pkg}/pvelmar.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT desktop)
else()
  install(CODE "message(FATAL_ERROR \"The manual page was not made: help2man is missing (Debian: help2man). Install it and configure again.\")"
          COMPONENT desktop)
endif()
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${CMAKE_CURRENT_LIST_DIR}/copyright ${pvelmar_pkg}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/pvelmar COMPONENT desktop)
# The README's links lead into docs/: the pages by reader, their pictures and the example study.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/ DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/pvelmar/docs COMPONENT desktop
        FILES_MATCHING PATTERN "*.md" PATTERN "*.png" PATTERN "*.study")

include(${CMAKE_CURRENT_LIST_DIR}/server/Server.cmake)

set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL desktop ${pvelmar_server_component})
# CPack writes every CPACK_ variable into its own CMake file; without this, a quote in a text
# ends the string there and the rest comes back as a list (";pvelmar;report;").
set(CPACK_VERBATIM_VARIABLES ON)
set(CPACK_PACKAGE_NAME pvelmar)
set(CPACK_PACKAGE_VENDOR "The PVelmar developers")
set(CPACK_PACKAGE_CONTACT "${PVELMAR_MAINTAINER}")
set(CPACK_DEBIAN_DESKTOP_PACKAGE_NAME pvelmar)
# Each package's summary is the first line of its description. Lines of at most 80 characters,
# as Debian's tools show them; an empty line parts paragraphs.
string(JOIN "\n" CPACK_DEBIAN_DESKTOP_DESCRIPTION
  "visual size-illusion trials for vision research"
  "PVelmar runs visual size-illusion trials, one after another, for a subject"
  "at the screen. It draws two lines converging towards the top with an upper"
  "and a lower bar between them; the subject adjusts the lower bar with two"
  "keys, and the program shows both lengths in screen pixels."
  ""
  "Each trial can be appended as one row to a CSV data file (participant,"
  "session, times, screen and window sizes, lengths and key presses) for"
  "analysis in R or pandas. It runs on X11 and natively on Wayland, counting"
  "every length in the screen's own pixels."
  ""
  "\"pvelmar report\" sums data files up without a display: an HTML page with"
  "plots per participant and session (PSE, its confidence interval, the"
  "illusion in percent, ascending and descending series) and a summary CSV.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${PVELMAR_MAINTAINER}")
# The libraries come from the binaries (dpkg-shlibdeps); what the desktop program loads or uses
# without linking is named here: the fallback Japanese face, and Qt's window-system plugins for
# X11 and Wayland (in a Wayland session the program refuses to start without the latter).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_DESKTOP_PACKAGE_DEPENDS "fonts-ipafont-gothic, qt6-qpa-plugins, qt6-wayland")
set(CPACK_STRIP_FILES ON)
# CPack quietly leaves out the computed dependencies when dpkg-shlibdeps is missing; refuse instead.
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/CPackChecks.cmake)
include(CPack)

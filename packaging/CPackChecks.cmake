# Read by cpack before it makes the package: the package's library dependencies are computed
# by dpkg-shlibdeps, and without it CPack would make a package that installs but cannot start.
if(CPACK_GENERATOR STREQUAL "DEB")
  find_program(PVELMAR_SHLIBDEPS dpkg-shlibdeps)
  if(NOT PVELMAR_SHLIBDEPS)
    message(FATAL_ERROR "dpkg-shlibdeps is missing (Debian: dpkg-dev): it computes the package's dependencies")
  endif()
endif()

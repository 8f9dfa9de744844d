# Read by cpack before it makes a package (CPACK_PROJECT_CONFIG_FILE). Without
# dpkg-shlibdeps, CPack's DEB generator only says so and writes a package with no Depends,
# one that installs and then cannot start for want of its libraries: refuse instead.
if(CPACK_GENERATOR STREQUAL "DEB")
  find_program(VELVET_DPKG_SHLIBDEPS dpkg-shlibdeps)
  if(NOT VELVET_DPKG_SHLIBDEPS)
    message(FATAL_ERROR "dpkg-shlibdeps is not installed, and without it the package would "
      "name none of the libraries it needs: install dpkg-dev (scripts/install-deps.sh package "
      "does), or make the package with scripts/package.sh")
  endif()
endif()

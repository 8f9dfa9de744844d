# The project's version, for the programs' --version, as a generated header.
configure_file(${CMAKE_SOURCE_DIR}/cmake/velvet_version.h.in
  ${CMAKE_BINARY_DIR}/generated/velvet_version.h @ONLY)

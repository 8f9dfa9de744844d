# The project's version, for the programs' --version, as a generated header of this
# build's own (a web build's generated assets may come from another build).
set(VELVET_VERSION_DIR ${CMAKE_BINARY_DIR}/version)
configure_file(${CMAKE_SOURCE_DIR}/cmake/velvet_version.h.in
  ${VELVET_VERSION_DIR}/velvet_version.h @ONLY)

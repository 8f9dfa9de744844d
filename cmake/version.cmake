# The project's version, for the programs' --version, as a generated header.
configure_file(${CMAKE_SOURCE_DIR}/cmake/velvet_version.h.in
  ${VELVET_GENERATED_DIR}/velvet_version.h @ONLY)

# Read by cpack before it makes a package (CPACK_PROJECT_CONFIG_FILE). Without
# dpkg-shlibdeps, CPack's DEB generator only says so and writes a package with no Depends,
# one that installs and then cannot start for want of its libraries; without file it
# stops with a message that names neither the package to install nor the way to it.
if(CPACK_GENERATOR STREQUAL "DEB")
  foreach(tool_package "dpkg-shlibdeps;dpkg-dev" "file;file")
    list(GET tool_package 0 tool)
    list(GET tool_package 1 package)
    find_program(VELVET_PACKAGE_TOOL_${package} ${tool})
    if(NOT VELVET_PACKAGE_TOOL_${package})
      message(FATAL_ERROR "${tool} is not installed, and the package cannot be made "
        "right without it: install ${package} (scripts/install-deps.sh package does), or make "
        "the package with scripts/package.sh")
    endif()
  endforeach()
endif()

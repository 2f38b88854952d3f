# The build's dependencies, each found with the Debian package that brings it named when it is
# missing, so that configuring on a machine without it says what to install.

# epd_require_package(NAME DEBIAN_PACKAGE [find_package arguments...])
#   find_package(NAME ...) and, when it is not found, stops with the Debian package to install.
macro(epd_require_package name debian_package)
  find_package(${name} ${ARGN})
  if(NOT ${name}_FOUND)
    message(FATAL_ERROR "${name} is missing: install the Debian package ${debian_package} "
                        "(apt-get install ${debian_package})")
  endif()
endmacro()

# epd_require_program(VARIABLE PROGRAM DEBIAN_PACKAGE)
#   find_program(VARIABLE PROGRAM) and, when it is not found, stops with the Debian package.
function(epd_require_program variable program debian_package)
  find_program(${variable} ${program})
  if(NOT ${variable})
    message(FATAL_ERROR "${program} is missing: install the Debian package ${debian_package} "
                        "(apt-get install ${debian_package})")
  endif()
endfunction()

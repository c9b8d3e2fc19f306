# The libraries the build needs, found at configure time. A library that is missing stops
# the configuration with the Debian package that provides it, rather than a compile error
# halfway through the build. A new dependency follows the same pattern:
#   orbis_require(<find_package name> DEBIAN <package> [HINT <text>] [WITHOUT <text>]
#                 [ARGS <find_package args>...])
# and its imported target goes into the LIBS of the modules that use it.
list(APPEND CMAKE_MODULE_PATH ${CMAKE_CURRENT_LIST_DIR})

# With WITHOUT the library is optional: only a companion part needs it, and without it the
# configuration says what is left out. A macro, so that the variables find_package sets
# reach the caller.
macro(orbis_require name)
  cmake_parse_arguments(_req "" "DEBIAN;HINT;WITHOUT" "ARGS" ${ARGN})
  find_package(${name} ${_req_ARGS})
  if(NOT ${name}_FOUND AND _req_WITHOUT)
    message(STATUS "${name} not found: ${_req_WITHOUT} (install the Debian package "
                   "${_req_DEBIAN} to have it)")
  elseif(NOT ${name}_FOUND)
    set(_req_text "${name} not found: install the Debian package ${_req_DEBIAN} "
                  "(apt-get install ${_req_DEBIAN})")
    if(_req_HINT)
      list(APPEND _req_text ", ${_req_HINT}")
    endif()
    string(CONCAT _req_text ${_req_text})
    message(FATAL_ERROR "${_req_text}")
  endif()
endmacro()

find_package(Threads REQUIRED)  # part of the C library
orbis_require(ZLIB DEBIAN zlib1g-dev)
orbis_require(libdeflate DEBIAN libdeflate-dev)
orbis_require(PNG DEBIAN libpng-dev WITHOUT "ixa2png is not built")

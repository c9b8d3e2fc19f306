# A module is one public header <folder>/<name>.h plus the sources <name>.cpp and <name>_*.cpp
# beside it. Each module is its own static library so that a module and its tests build
# on their own; the folder target links them all.
set_property(GLOBAL PROPERTY ORBIS_MODULES "")

function(orbis_module name)
  cmake_parse_arguments(M "" "" "DEPS;LIBS;ALSO" ${ARGN})
  # ALSO names modules whose sources share this library (they use its internals).
  set(srcs "")
  foreach(part IN ITEMS ${name} ${M_ALSO})
    file(GLOB part_srcs CONFIGURE_DEPENDS
         ${CMAKE_CURRENT_SOURCE_DIR}/${part}.cpp
         ${CMAKE_CURRENT_SOURCE_DIR}/${part}_*.cpp)
    list(APPEND srcs ${part_srcs})
  endforeach()
  if(NOT srcs)
    return()  # not written yet
  endif()
  add_library(${name} STATIC ${srcs})
  target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
  foreach(dep IN LISTS M_DEPS)
    if(TARGET ${dep})
      target_link_libraries(${name} PUBLIC ${dep})
    else()
      # The dependency has no sources yet: its header is still visible.
      target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR}/ixapack ${CMAKE_SOURCE_DIR}/kivopack)
    endif()
  endforeach()
  target_link_libraries(${name} PUBLIC ${M_LIBS} m)
  set_property(GLOBAL APPEND PROPERTY ORBIS_MODULES ${name})
endfunction()

# The library target of a folder: every module written so far.
function(orbis_folder_library folder)
  get_property(mods GLOBAL PROPERTY ORBIS_MODULES)
  add_library(${folder} INTERFACE)
  foreach(m IN LISTS mods)
    get_target_property(dir ${m} SOURCE_DIR)
    if(dir STREQUAL CMAKE_CURRENT_SOURCE_DIR)
      target_link_libraries(${folder} INTERFACE ${m})
    endif()
  endforeach()
endfunction()

# The module whose name is the longest prefix of <stem> (numio_program_test -> numio), or
# <fallback> when none matches.
function(orbis_module_for stem fallback outvar)
  get_property(mods GLOBAL PROPERTY ORBIS_MODULES)
  set(best "")
  foreach(m IN LISTS mods)
    string(FIND "${stem}" "${m}" pos)
    string(LENGTH "${m}" len)
    string(LENGTH "${best}" blen)
    if(pos EQUAL 0 AND len GREATER blen)
      set(best ${m})
    endif()
  endforeach()
  if(best STREQUAL "")
    set(best ${fallback})
  endif()
  set(${outvar} ${best} PARENT_SCOPE)
endfunction()

# One test executable per tests/<folder>/<stem>_test.cpp, linked to its module (above).
function(orbis_tests folder)
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  foreach(t IN LISTS tests)
    get_filename_component(stem ${t} NAME_WE)
    orbis_module_for(${stem} ${folder} best)
    add_executable(${stem} ${t})
    target_link_libraries(${stem} PRIVATE ${best} GTest::gtest GTest::gtest_main)
    target_include_directories(${stem} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
    target_compile_definitions(${stem} PRIVATE
      ORBISCAT_EXE="$<$<TARGET_EXISTS:orbiscat>:$<TARGET_FILE:orbiscat>>")
    if(folder STREQUAL "orbiscat_core" AND TARGET orbiscat)
      add_dependencies(${stem} orbiscat)  # end-to-end tests run the program
    endif()
    gtest_discover_tests(${stem} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
  endforeach()
endfunction()

# A module is one public header <folder>/<name>.h plus the sources <name>.cpp and <name>_*.cpp
# beside it. Each module is its own static library so that a module and its tests build
# on their own; the folder targets link them all.
set_property(GLOBAL PROPERTY ORBIS_MODULES "")

# orbis_module(<name> [DEPS <module>...] [LIBS <library>...])
# Every DEPS entry must name a module defined before this one: a misspelled or missing
# dependency stops the configuration instead of quietly widening the include path.
function(orbis_module name)
  cmake_parse_arguments(M "" "" "DEPS;LIBS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/${name}.cpp
       ${CMAKE_CURRENT_SOURCE_DIR}/${name}_*.cpp)
  if(NOT srcs)
    message(FATAL_ERROR "module ${name}: no sources in ${CMAKE_CURRENT_SOURCE_DIR}")
  endif()
  add_library(${name} STATIC ${srcs})
  target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
  get_property(known GLOBAL PROPERTY ORBIS_MODULES)
  foreach(dep IN LISTS M_DEPS)
    if(NOT dep IN_LIST known)
      message(FATAL_ERROR "module ${name}: dependency '${dep}' is not a module defined before it")
    endif()
    target_link_libraries(${name} PUBLIC ${dep})
  endforeach()
  target_link_libraries(${name} PUBLIC ${M_LIBS} m)
  set_property(GLOBAL APPEND PROPERTY ORBIS_MODULES ${name})
endfunction()

# The library target of a folder: every module defined in it or in a folder below it, but
# the modules named after EXCLUDE.
function(orbis_folder_library folder)
  cmake_parse_arguments(F "" "" "EXCLUDE" ${ARGN})
  get_property(mods GLOBAL PROPERTY ORBIS_MODULES)
  add_library(${folder} INTERFACE)
  foreach(m IN LISTS mods)
    if(m IN_LIST F_EXCLUDE)
      continue()
    endif()
    get_target_property(dir ${m} SOURCE_DIR)
    string(FIND "${dir}/" "${CMAKE_CURRENT_SOURCE_DIR}/" pos)
    if(pos EQUAL 0)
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

# One test executable per <stem>_test.cpp in the current folder, linked to its module
# (above) or to <fallback>.
function(orbis_tests fallback)
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  foreach(t IN LISTS tests)
    get_filename_component(stem ${t} NAME_WE)
    orbis_module_for(${stem} ${fallback} best)
    add_executable(${stem} ${t})
    target_link_libraries(${stem} PRIVATE ${best} GTest::gtest GTest::gtest_main)
    target_include_directories(${stem} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
    target_compile_definitions(${stem} PRIVATE
      ORBISCAT_EXE="$<$<TARGET_EXISTS:orbiscat>:$<TARGET_FILE:orbiscat>>")
    if(fallback STREQUAL "orbiscat_core" AND TARGET orbiscat)
      add_dependencies(${stem} orbiscat)  # end-to-end tests run the program
    endif()
    gtest_discover_tests(${stem} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
  endforeach()
endfunction()

# One benchmark executable per <stem>_bench.cpp in the current folder, linked like the tests.
function(orbis_benches fallback)
  file(GLOB benches CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_bench.cpp)
  foreach(b IN LISTS benches)
    get_filename_component(stem ${b} NAME_WE)
    orbis_module_for(${stem} ${fallback} best)
    add_executable(${stem} ${b})
    target_link_libraries(${stem} PRIVATE ${best} ixapack benchmark::benchmark benchmark::benchmark_main)
  endforeach()
endfunction()

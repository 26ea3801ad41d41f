# The fuzz targets need clang while the ordinary build may use another
# compiler, so the ordinary test run builds them in a clang build of its own
# (fuzz.build) and runs each one for a bounded time (fuzz.<name>).
if(HORVANT_FUZZ)
  return()  # a fuzz build registers the runs itself (tests/fuzz/CMakeLists.txt)
endif()
find_program(HORVANT_CLANG clang)
find_program(HORVANT_CLANGXX clang++)
if(NOT HORVANT_CLANG OR NOT HORVANT_CLANGXX)
  message(STATUS "clang not found: the fuzz runs are left out of the tests")
  return()
endif()

set(HORVANT_FUZZ_BUILD_DIR ${CMAKE_BINARY_DIR}/fuzz)
cmake_host_system_information(RESULT HORVANT_FUZZ_JOBS QUERY NUMBER_OF_LOGICAL_CORES)
add_test(NAME fuzz.build
  COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${CMAKE_SOURCE_DIR} -DBINARY_DIR=${HORVANT_FUZZ_BUILD_DIR}
          -DCLANG=${HORVANT_CLANG} -DCLANGXX=${HORVANT_CLANGXX} -DJOBS=${HORVANT_FUZZ_JOBS}
          -P ${CMAKE_CURRENT_LIST_DIR}/build_fuzz.cmake)
set_tests_properties(fuzz.build PROPERTIES LABELS fuzz TIMEOUT 2400 FIXTURES_SETUP fuzz_build)

file(GLOB HORVANT_FUZZ_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/fuzz_*.cpp)
foreach(source ${HORVANT_FUZZ_SOURCES})
  get_filename_component(name ${source} NAME_WE)
  string(REGEX REPLACE "^fuzz_" "" name ${name})
  # The run as the clang build registered it, so both builds run the same command.
  add_test(NAME fuzz.${name}
    COMMAND ${CMAKE_CTEST_COMMAND} --test-dir ${HORVANT_FUZZ_BUILD_DIR} -R "^fuzz\\.${name}$"
            --no-tests=error --output-on-failure)
  set_tests_properties(fuzz.${name} PROPERTIES LABELS fuzz TIMEOUT 600 FIXTURES_REQUIRED fuzz_build)
endforeach()

# cmake -DSOURCE_DIR=... -DBINARY_DIR=... -DCLANG=... -DCLANGXX=... -DJOBS=n -P build_fuzz.cmake
# Configures (once) and builds the clang build with the fuzz targets.
if(NOT EXISTS ${BINARY_DIR}/CMakeCache.txt)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${BINARY_DIR}
            -DCMAKE_C_COMPILER=${CLANG} -DCMAKE_CXX_COMPILER=${CLANGXX}
            -DCMAKE_BUILD_TYPE=RelWithDebInfo
            # Line tables are enough for the sanitizers' reports and build far faster.
            "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -gline-tables-only"
            -DHORVANT_FUZZ=ON -DHORVANT_DIST_DIR=${BINARY_DIR}/dist
    COMMAND_ERROR_IS_FATAL ANY)
endif()
execute_process(
  COMMAND ${CMAKE_COMMAND} --build ${BINARY_DIR} --target fuzz_targets -j ${JOBS}
  COMMAND_ERROR_IS_FATAL ANY)

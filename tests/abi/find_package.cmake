# cmake -DBUILD=<build folder> -DWORK=<folder> -DSOURCE=<consumer project> [-DTOOLCHAIN=<file>]
#       [-DFLAGS=<compile and link flags>] -P find_package.cmake
# Installs the build into WORK/prefix, then configures, builds and runs a consumer project that
# finds it with find_package(kfprov).
file(REMOVE_RECURSE ${WORK})
function(step)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${ARGN} failed (${rc}):\n${out}${err}")
  endif()
endfunction()
step(${CMAKE_COMMAND} --install ${BUILD} --prefix ${WORK}/prefix)
set(toolchain "")
if(TOOLCHAIN)
  set(toolchain -DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN})
endif()
# A sanitized library needs a consumer built with the same runtime; otherwise the toolchain's
# own flags (-m32) must stay as they are.
set(flags "")
if(FLAGS)
  set(flags "-DCMAKE_C_FLAGS=${FLAGS}" "-DCMAKE_EXE_LINKER_FLAGS=${FLAGS}")
endif()
step(${CMAKE_COMMAND} -S ${SOURCE} -B ${WORK}/consumer -DCMAKE_PREFIX_PATH=${WORK}/prefix ${toolchain} ${flags})
step(${CMAKE_COMMAND} --build ${WORK}/consumer)
step(${WORK}/consumer/consumer)
message(STATUS "find_package(kfprov) found the installed library")

# cmake -DSOURCE=<tree> -DWORK=<folder> -DGENERATOR=<generator> -P plain_configure.cmake
# A plain configure (no preset) on a machine without the test packages still configures the
# library and the tool, and names each part it leaves out. The packages are hidden from
# find_package and the GoogleTest folder is pointed elsewhere.
set(cases
  "-DCMAKE_DISABLE_FIND_PACKAGE_Java=ON;-DCMAKE_DISABLE_FIND_PACKAGE_OpenSSL=ON"
  "-DGTEST_SOURCE_DIR=${WORK}/no-googletest")
set(expected
  "left out: keljni and its tests;left out: the OpenSSL interop tests"
  "left out: the GoogleTest suites")
foreach(i 0 1)
  list(GET cases ${i} flags)
  string(REPLACE "," ";" flags "${flags}")
  file(REMOVE_RECURSE ${WORK}/${i})
  execute_process(COMMAND ${CMAKE_COMMAND} -S ${SOURCE} -B ${WORK}/${i} -G ${GENERATOR} ${flags}
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "a plain configure with ${flags} failed:\n${out}${err}")
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} --build ${WORK}/${i} --target help OUTPUT_VARIABLE targets)
  foreach(target kfprov kftool)
    if(NOT targets MATCHES "(^|\n)[^\n]*${target}[:\n]")
      message(FATAL_ERROR "a plain configure with ${flags} has no ${target} target")
    endif()
  endforeach()
  list(GET expected ${i} says)
  foreach(line IN LISTS says)
    string(FIND "${out}" "${line}" at)
    if(at EQUAL -1)
      message(FATAL_ERROR "a plain configure with ${flags} does not say \"${line}\":\n${out}")
    endif()
  endforeach()
endforeach()
file(REMOVE_RECURSE ${WORK})
message(STATUS "plain configures leave out what is missing and say so")

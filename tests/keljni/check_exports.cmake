# cmake -DLIB=<libkeljni.so> -DNM=<nm> -DOBJDUMP=<objdump> -DEXPECTED=<list> -P check_exports.cmake
# Compares the dynamic symbols libkeljni defines with the expected list, and checks that it
# imports cspcore and x5info (DT_NEEDED) and nothing of kfprov.
include(${CMAKE_CURRENT_LIST_DIR}/../abi/export_lists.cmake)
kf_elf_exports(${LIB} ${NM} actual)
file(STRINGS ${EXPECTED} expected REGEX "^[^#]")
kf_check_export_list("${expected}" "${actual}" "${EXPECTED}")
list(LENGTH expected expectedCount)

execute_process(COMMAND ${OBJDUMP} -p ${LIB} OUTPUT_VARIABLE headers RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${OBJDUMP} failed on ${LIB}")
endif()
string(REGEX MATCHALL "NEEDED +[^\n]+" needed "${headers}")
foreach(lib cspcore x5info)
  if(NOT needed MATCHES "NEEDED +lib${lib}\\.so")
    message(FATAL_ERROR "no DT_NEEDED entry for lib${lib}.so: ${needed}")
  endif()
endforeach()
if(needed MATCHES "kfprov")
  message(FATAL_ERROR "keljni must not link kfprov: ${needed}")
endif()
message(STATUS "${expectedCount} exports as expected; imports: ${needed}")

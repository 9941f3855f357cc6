# cmake -DLIB=<module> (-DNM=<nm> | -DOBJDUMP=<objdump>) -DEXPECTED=<list> -P check_exports.cmake
# The module exports exactly the functions of the list: from the ELF dynamic symbols, or from
# a PE export table.
cmake_policy(VERSION 3.24)
include(${CMAKE_CURRENT_LIST_DIR}/../abi/export_lists.cmake)
if(OBJDUMP)
  include(${CMAKE_CURRENT_LIST_DIR}/../abi/pe_exports.cmake)
  kf_pe_exports(${LIB} ${OBJDUMP} actual rvas imports)
else()
  kf_elf_exports(${LIB} ${NM} actual)
endif()
file(STRINGS ${EXPECTED} expected REGEX "^[^#]")
kf_check_export_list("${expected}" "${actual}" "${EXPECTED}")
list(LENGTH expected expectedCount)
message(STATUS "${expectedCount} exports as expected")

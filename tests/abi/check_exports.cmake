# cmake -DLIB=<libkfprov.so> -DHEADER=<kfprov.h> [-DNM=<nm>] -P check_exports.cmake
# Compares the dynamic symbols a library defines with the exports its header declares.
include(${CMAKE_CURRENT_LIST_DIR}/export_lists.cmake)
if(NOT NM)
  set(NM nm)
endif()
kf_header_exports(${HEADER} expected)
kf_elf_exports(${LIB} ${NM} actual)
kf_check_export_list("${expected}" "${actual}" "the header")
list(LENGTH expected n)
message(STATUS "${n} exports, as declared")

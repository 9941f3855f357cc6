# cmake -DLIB=<keljni.dll> -DOBJDUMP=<objdump> -DEXPECTED=<list> -P check_dll_exports.cmake
# keljni.dll exports the JNI names of the list, undecorated although JNICALL is __stdcall there,
# imports cspcore.dll and x5info.dll, and nothing of kfprov.
cmake_policy(VERSION 3.24)
include(${CMAKE_CURRENT_LIST_DIR}/../abi/pe_exports.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/../abi/export_lists.cmake)
kf_pe_exports(${LIB} ${OBJDUMP} actual rvas imports)
file(STRINGS ${EXPECTED} expected REGEX "^[^#]")
kf_check_export_list("${expected}" "${actual}" "${EXPECTED}")
list(LENGTH expected expectedCount)

foreach(lib cspcore.dll x5info.dll)
  if(NOT lib IN_LIST imports)
    message(FATAL_ERROR "keljni.dll does not import ${lib}: ${imports}")
  endif()
endforeach()
if(imports MATCHES "kfprov")
  message(FATAL_ERROR "keljni must not link kfprov: ${imports}")
endif()
message(STATUS "${expectedCount} exports as expected; imports: ${imports}")

# cmake -DLIB=<kfprov.dll> -DOBJDUMP=<objdump> -DHEADER=<kfprov.h> -P check_dll_exports.cmake
# The DLL's export table holds exactly the header's names, undecorated; Crypt_Finalize and
# Cert_Printf are the entry points of Crypt_Logout and DER_Printf; the DLL imports system DLLs
# only (no C++ run-time DLL to ship beside it).
cmake_policy(VERSION 3.24)
include(${CMAKE_CURRENT_LIST_DIR}/pe_exports.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/export_lists.cmake)
kf_header_exports(${HEADER} expected)
kf_pe_exports(${LIB} ${OBJDUMP} names rvas imports)
kf_check_export_list("${expected}" "${names}" "the header")

foreach(pair "Crypt_Finalize=Crypt_Logout" "Cert_Printf=DER_Printf")
  string(REPLACE "=" ";" pair "${pair}")
  list(GET pair 0 second)
  list(GET pair 1 first)
  list(FIND names ${second} i)
  list(FIND names ${first} j)
  list(GET rvas ${i} rvaSecond)
  list(GET rvas ${j} rvaFirst)
  if(NOT rvaSecond OR NOT rvaSecond STREQUAL rvaFirst)
    message(FATAL_ERROR "${second} (${rvaSecond}) is not the entry point of ${first} (${rvaFirst})")
  endif()
endforeach()

set(allowed kernel32.dll msvcrt.dll bcrypt.dll comdlg32.dll)
set(foreign ${imports})
list(REMOVE_ITEM foreign ${allowed})
if(foreign)
  message(FATAL_ERROR "kfprov.dll imports more than system DLLs: ${foreign}")
endif()
list(LENGTH expected n)
message(STATUS "${n} exports, as declared; imports: ${imports}")

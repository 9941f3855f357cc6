# What the export checks share (the provider's and keljni's, ELF and PE): the export list a
# header declares, the dynamic symbols an ELF library defines, and the comparison of two lists.
cmake_policy(VERSION 3.24)

# kf_header_exports(<header> <var>): the names the header declares with KF_API ... KF_CALL, sorted.
function(kf_header_exports header var)
  file(READ ${header} text)
  string(REGEX MATCHALL "KF_API[^;(]*KF_CALL[ \t\n]+[A-Za-z_0-9]+[ \t\n]*\\(" decls "${text}")
  set(names "")
  foreach(d IN LISTS decls)
    string(REGEX REPLACE ".*KF_CALL[ \t\n]+([A-Za-z_0-9]+).*" "\\1" name "${d}")
    list(APPEND names ${name})
  endforeach()
  list(SORT names)
  set(${var} ${names} PARENT_SCOPE)
endfunction()

# kf_elf_exports(<library> <nm> <var>): the dynamic symbols the library defines, sorted, without
# the markers the linker defines in every shared object.
function(kf_elf_exports lib nm var)
  execute_process(COMMAND ${nm} -D --defined-only ${lib} OUTPUT_VARIABLE out RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${nm} failed on ${lib}")
  endif()
  string(REGEX MATCHALL "[^\n]+" lines "${out}")
  set(names "")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "^[0-9a-fA-F]* *[A-Za-z] +" "" name "${line}")
    if(NOT name MATCHES "^(_init|_fini|_edata|_end|__bss_start)$")
      list(APPEND names "${name}")
    endif()
  endforeach()
  list(SORT names)
  set(${var} ${names} PARENT_SCOPE)
endfunction()

# kf_check_export_list(<expected> <actual> <what>): stops with the names missing and the names
# extra unless the two lists hold the same names.
function(kf_check_export_list expected actual what)
  list(SORT expected)
  list(SORT actual)
  set(missing ${expected})
  list(REMOVE_ITEM missing ${actual})
  set(extra ${actual})
  list(REMOVE_ITEM extra ${expected})
  if(missing OR extra)
    message(FATAL_ERROR "exports differ from ${what}\n  missing: ${missing}\n  extra: ${extra}")
  endif()
endfunction()

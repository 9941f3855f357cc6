# cmake -DDEF=<def written by ld --output-def> -DDLL=<name.dll> -DDLLTOOL=<dlltool> -DIMPLIB=<lib>
#       -P stdcall-implib.cmake
# A DLL linked with --kill-at exports its __stdcall functions as plain Name, and the linker's
# import library then offers only _Name, while callers compiled against the prototypes reference
# _Name@n. This rebuilds the import library from the decorated names, mapped onto the plain ones.
file(STRINGS ${DEF} lines)
set(out "LIBRARY ${DLL}\nEXPORTS\n")
foreach(line IN LISTS lines)
  if(line MATCHES "^[ \t]+([A-Za-z_0-9]+) = ([A-Za-z_0-9]+@[0-9]+)")
    string(APPEND out "    ${CMAKE_MATCH_2}\n")
  elseif(line MATCHES "^[ \t]+([A-Za-z_0-9@]+)")
    string(APPEND out "    ${CMAKE_MATCH_1}\n")
  endif()
endforeach()
file(WRITE ${DEF}.decorated "${out}")
execute_process(COMMAND ${DLLTOOL} -k -d ${DEF}.decorated -D ${DLL} -l ${IMPLIB} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "dlltool failed for ${DLL}")
endif()

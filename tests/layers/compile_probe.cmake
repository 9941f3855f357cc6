# cmake -DCXX=... -DSOURCE=... -DINCLUDES=a|b -DREACHES_UP=0|1 [-DMISSING=h] -P compile_probe.cmake
# Compiles SOURCE with exactly the include directories INCLUDES. A probe that reaches up passes
# only when the compiler stops because MISSING cannot be found; one that reaches down must compile.
string(REPLACE "|" ";" dirs "${INCLUDES}")
set(flags "")
foreach(d IN LISTS dirs)
  list(APPEND flags "-I${d}")
endforeach()
execute_process(COMMAND ${CXX} -std=c++20 -fsyntax-only ${flags} ${SOURCE}
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(REACHES_UP)
  if(rc EQUAL 0)
    message(FATAL_ERROR "${SOURCE} compiled, but ${MISSING} belongs to a layer above")
  endif()
  string(REPLACE "." "\\." pattern "${MISSING}")
  if(NOT err MATCHES "${pattern}: No such file or directory")
    message(FATAL_ERROR "${SOURCE} failed, but not for want of ${MISSING}:\n${err}")
  endif()
elseif(NOT rc EQUAL 0)
  message(FATAL_ERROR "${SOURCE} reaches only down and must compile:\n${err}")
endif()

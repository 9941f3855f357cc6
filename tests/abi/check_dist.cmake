# cmake -DBUILD=<Win32 build folder> -DZIP=<zip> -P check_dist.cmake
# Builds the dist zip and checks that it holds every file its README promises.
execute_process(COMMAND ${CMAKE_COMMAND} --build ${BUILD} --target dist RESULT_VARIABLE rc
                OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the dist target failed:\n${out}${err}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E tar tf ${ZIP} OUTPUT_VARIABLE listing RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cannot list ${ZIP}")
endif()
foreach(name kfprov.dll kfp11.dll keljni.dll kftool.exe kfprov.h kfprov_result.h kfprov.def kfprov.lib
             kfprov.dll.a KelJcrypt.jar README.txt VERSION.txt)
  if(NOT listing MATCHES "/${name}(\n|$)")
    message(FATAL_ERROR "${ZIP} lacks ${name}:\n${listing}")
  endif()
endforeach()
message(STATUS "${ZIP} holds what its README lists")

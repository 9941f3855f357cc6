# `dist` target of the Win32 build: kfprov-win32-<version>.zip in the build folder, holding
# kfprov.dll, kfp11.dll, keljni.dll and kftool.exe (without debug information, with their version
# resources), the headers, kfprov.def, the import libraries for MSVC (kfprov.lib) and MinGW
# (kfprov.dll.a), KelJcrypt.jar, a README, a version file and the licence when the tree has one.
get_target_property(_kf_jar keljni_jar JAR_FILE)
set(_kf_stage ${CMAKE_BINARY_DIR}/dist/kfprov-win32-${PROJECT_VERSION})
set(KF_DIST_ZIP ${CMAKE_BINARY_DIR}/kfprov-win32-${PROJECT_VERSION}.zip)
configure_file(${PROJECT_SOURCE_DIR}/cmake/README-win32.txt.in ${CMAKE_BINARY_DIR}/dist-README.txt @ONLY)
file(WRITE ${CMAKE_BINARY_DIR}/dist-VERSION.txt "kfprov ${PROJECT_VERSION}\n")
set(_kf_licence "")
foreach(name LICENSE LICENSE.txt COPYING)
  if(EXISTS ${PROJECT_SOURCE_DIR}/${name} AND NOT _kf_licence)
    set(_kf_licence COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/${name} ${_kf_stage}/LICENSE)
  endif()
endforeach()
add_custom_target(dist
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${CMAKE_BINARY_DIR}/dist ${KF_DIST_ZIP}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${_kf_stage}
  COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:kfprov> $<TARGET_FILE:kfp11> $<TARGET_FILE:keljni>
          $<TARGET_FILE:kftool>
          ${PROJECT_SOURCE_DIR}/kfprov/include/kfprov.h ${PROJECT_SOURCE_DIR}/kfprov/include/kfprov_result.h
          ${PROJECT_SOURCE_DIR}/kfprov/kfprov.def $<TARGET_LINKER_FILE:kfprov>
          ${CMAKE_BINARY_DIR}/kfprov/kfprov.lib ${_kf_stage}
  COMMAND ${CMAKE_COMMAND} -E copy ${_kf_jar} ${_kf_stage}/KelJcrypt.jar
  COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_BINARY_DIR}/dist-README.txt ${_kf_stage}/README.txt
  COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_BINARY_DIR}/dist-VERSION.txt ${_kf_stage}/VERSION.txt
  ${_kf_licence}
  COMMAND ${CMAKE_STRIP} --strip-debug ${_kf_stage}/kfprov.dll ${_kf_stage}/kfp11.dll ${_kf_stage}/keljni.dll
          ${_kf_stage}/kftool.exe
  COMMAND ${CMAKE_COMMAND} -E chdir ${CMAKE_BINARY_DIR}/dist
          ${CMAKE_COMMAND} -E tar cf ${KF_DIST_ZIP} --format=zip kfprov-win32-${PROJECT_VERSION}
  COMMAND ${CMAKE_COMMAND} -E echo "dist: ${KF_DIST_ZIP}"
  DEPENDS kfprov kfp11 keljni kftool keljni_jar
  VERBATIM)

# `dist` target of the Win32 build: kfprov-win32-<version>.zip in the build folder, holding
# kfprov.dll, kfp11.dll, keljni.dll, kfprov.h, KelJcrypt.jar and kftool.exe, without debug
# information.
get_target_property(_kf_jar keljni_jar JAR_FILE)
set(_kf_stage ${CMAKE_BINARY_DIR}/dist/kfprov-win32-${PROJECT_VERSION})
set(KF_DIST_ZIP ${CMAKE_BINARY_DIR}/kfprov-win32-${PROJECT_VERSION}.zip)
add_custom_target(dist
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${CMAKE_BINARY_DIR}/dist ${KF_DIST_ZIP}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${_kf_stage}
  COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:kfprov> $<TARGET_FILE:kfp11> $<TARGET_FILE:keljni>
          $<TARGET_FILE:kftool>
          ${PROJECT_SOURCE_DIR}/kfprov/include/kfprov.h ${_kf_stage}
  COMMAND ${CMAKE_COMMAND} -E copy ${_kf_jar} ${_kf_stage}/KelJcrypt.jar
  COMMAND ${CMAKE_STRIP} --strip-debug ${_kf_stage}/kfprov.dll ${_kf_stage}/kfp11.dll ${_kf_stage}/keljni.dll
          ${_kf_stage}/kftool.exe
  COMMAND ${CMAKE_COMMAND} -E chdir ${CMAKE_BINARY_DIR}/dist
          ${CMAKE_COMMAND} -E tar cf ${KF_DIST_ZIP} --format=zip kfprov-win32-${PROJECT_VERSION}
  COMMAND ${CMAKE_COMMAND} -E echo "dist: ${KF_DIST_ZIP}"
  DEPENDS kfprov kfp11 keljni kftool keljni_jar
  VERBATIM)

# The Win32 build's tests run under Wine, headless and in a Chinese locale: the process ANSI
# code page is then 936 (GBK), as on the target systems. The Wine prefix lives in the build
# folder and is made once, by a fixture that every test requires.
find_program(KF_WINE wine REQUIRED)
find_program(KF_WINEBOOT wineboot REQUIRED)
set(KF_WINEPREFIX ${CMAKE_BINARY_DIR}/wineprefix)
# KF_WINE_RUN runs a Windows program: no X display (a window can never open, so nothing can
# wait for a user), no Wine debug output, no Mono or Gecko installers.
set(KF_WINE_RUN ${CMAKE_BINARY_DIR}/wine-run)
file(WRITE ${KF_WINE_RUN} "#!/bin/sh
unset DISPLAY WAYLAND_DISPLAY
export WINEPREFIX='${KF_WINEPREFIX}' WINEDEBUG=-all WINEDLLOVERRIDES='mscoree,mshtml=' LC_ALL=zh_CN.UTF-8
exec '${KF_WINE}' \"$@\"
")
file(CHMOD ${KF_WINE_RUN} PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
     WORLD_READ WORLD_EXECUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR ${KF_WINE_RUN})

add_test(NAME wine.prefix COMMAND ${KF_WINE_RUN} ${KF_WINEBOOT} --init)
set_tests_properties(wine.prefix PROPERTIES FIXTURES_SETUP wine TIMEOUT 300)

# kf_add_wine_test(name): the whole GoogleTest binary as one ctest test (a Wine start per test
# case would cost more than the cases).
function(kf_add_wine_test name)
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES
    FIXTURES_REQUIRED wine TIMEOUT 900
    ENVIRONMENT "KFPROV_LIB=$<TARGET_FILE:kfprov>")
endfunction()

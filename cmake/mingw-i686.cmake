# Win32 i686: the target platform, cross-built with MinGW-w64 (posix thread model, so that
# std::thread exists) and run under Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(KF_MINGW_PREFIX i686-w64-mingw32)
set(CMAKE_C_COMPILER ${KF_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${KF_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${KF_MINGW_PREFIX}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${KF_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Every binary carries its C and C++ run-time, so a DLL or test needs no MinGW DLL beside it.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static")
# ctest runs the test programs through Wine.
find_program(KF_WINE wine)
if(KF_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${KF_WINE})
endif()

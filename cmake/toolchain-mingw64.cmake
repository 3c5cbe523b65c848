# Debian's MinGW-w64 cross compiler for 64-bit Windows. The posix thread
# model is required: the win32 one has no std::thread or std::mutex.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(MV_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${MV_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${MV_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${MV_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${MV_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Everything linked statically, so the module and the test programs need no
# MinGW runtime DLL beside them (libstdc++, libgcc, winpthread).
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# Test programs run under Wine's 64-bit loader (Debian keeps it off PATH).
find_program(MV_WINE NAMES wine64 wine PATHS /usr/lib/wine)
if(MV_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${MV_WINE})
endif()

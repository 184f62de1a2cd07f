# Cross-builds the Windows program on Debian with mingw-w64:
#   cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
# The -posix compilers, because the default thread model has no std::mutex,
# which GoogleTest needs. Everything links statically into one .exe that
# needs no runtime DLLs beside it. The tests run under wine64, the
# emulator; without wine the programs still build.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(ZMK_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${ZMK_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ZMK_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${ZMK_MINGW_TRIPLE}-windres)

# Libraries and packages only from the cross environment, so that the
# host's own GoogleTest is never taken for a Windows one; programs from the
# host.
set(CMAKE_FIND_ROOT_PATH /usr/${ZMK_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT -static)

# Debian's wine64 package keeps its launcher outside PATH unless the wine
# package is installed too.
find_program(ZMK_WINE64 wine64 HINTS /usr/lib/wine)
if(ZMK_WINE64)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${ZMK_WINE64})
endif()

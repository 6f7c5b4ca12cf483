# Cross-building for 64-bit Windows with Debian's MinGW-w64 (the POSIX-threads flavour, which the
# C++ threads and locks need). Programs built here run under Wine for the tests.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(TAPEWELL_MINGW_HOST x86_64-w64-mingw32)

set(CMAKE_C_COMPILER ${TAPEWELL_MINGW_HOST}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TAPEWELL_MINGW_HOST}-g++-posix)
set(CMAKE_RC_COMPILER ${TAPEWELL_MINGW_HOST}-windres)

# Libraries and headers only from the target's root (and the prefixes given, such as wxWidgets').
set(CMAKE_FIND_ROOT_PATH /usr/${TAPEWELL_MINGW_HOST} ${TAPEWELL_WX_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# ctest, and test discovery, run the programs through Wine.
if(EXISTS /usr/lib/wine/wine64)
  set(CMAKE_CROSSCOMPILING_EMULATOR /usr/lib/wine/wine64)
endif()

# Cross compilation of the 32-bit Windows module with mingw-w64 (Debian's
# g++-mingw-w64-i686, win32 thread model) and Debian's libz-mingw-w64-dev.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(QUILLET_MINGW_TRIPLET i686-w64-mingw32)
# The win32 thread model needs no libwinpthread; fall back to the default alternative.
find_program(QUILLET_MINGW_CXX NAMES ${QUILLET_MINGW_TRIPLET}-g++-win32 ${QUILLET_MINGW_TRIPLET}-g++ REQUIRED)
find_program(QUILLET_MINGW_CC NAMES ${QUILLET_MINGW_TRIPLET}-gcc-win32 ${QUILLET_MINGW_TRIPLET}-gcc REQUIRED)
find_program(QUILLET_MINGW_WINDRES NAMES ${QUILLET_MINGW_TRIPLET}-windres)
set(CMAKE_C_COMPILER ${QUILLET_MINGW_CC})
set(CMAKE_CXX_COMPILER ${QUILLET_MINGW_CXX})
if(QUILLET_MINGW_WINDRES)
  set(CMAKE_RC_COMPILER ${QUILLET_MINGW_WINDRES})
endif()

# The target's headers and libraries live beside the compiler: <prefix>/bin/../<triplet>.
get_filename_component(QUILLET_MINGW_BIN ${QUILLET_MINGW_CC} DIRECTORY)
get_filename_component(QUILLET_MINGW_ROOT ${QUILLET_MINGW_BIN}/../${QUILLET_MINGW_TRIPLET} ABSOLUTE)
set(CMAKE_FIND_ROOT_PATH ${QUILLET_MINGW_ROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# CTest runs the Windows test programs under Wine.
find_program(QUILLET_WINE wine)
if(QUILLET_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${QUILLET_WINE})
endif()

# The module carries zlib inside it (libz.a, not libz.dll.a).
set(ZLIB_USE_STATIC_LIBS ON)

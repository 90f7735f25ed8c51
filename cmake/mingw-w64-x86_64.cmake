# Cross build for 64-bit Windows with Debian's mingw-w64 (the posix thread model, which the
# C++ library's threads and GoogleTest need). Tests run through wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
# windres from the folder of each resource script: see windres-in-place.
set(CMAKE_RC_COMPILER ${CMAKE_CURRENT_LIST_DIR}/windres-in-place)

set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The programs carry their whole runtime: nothing to install beside them on the host.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# wine64 runs the programs and the tests; scripts/test gives it a scratch prefix.
find_program(PELRIN_WINE NAMES wine64 wine PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
if(PELRIN_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${PELRIN_WINE})
endif()

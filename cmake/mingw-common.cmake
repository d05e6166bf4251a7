# What the MinGW-w64 toolchain files share; each sets NUV_MINGW_TRIPLE and
# CMAKE_SYSTEM_PROCESSOR first. The win32-threads flavour of the compiler is
# preferred: its runtime links statically and needs no winpthread DLL.
set(CMAKE_SYSTEM_NAME Windows)

find_program(CMAKE_C_COMPILER NAMES ${NUV_MINGW_TRIPLE}-gcc-win32 ${NUV_MINGW_TRIPLE}-gcc REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES ${NUV_MINGW_TRIPLE}-g++-win32 ${NUV_MINGW_TRIPLE}-g++ REQUIRED)
find_program(CMAKE_RC_COMPILER NAMES ${NUV_MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${NUV_MINGW_TRIPLE})
# The libraries scripts/cross-libs.sh built for this target: its
# cross-libs.cmake adds each one's folder as a root beside the compiler's.
if(NUV_CROSS_LIBS)
  include("${NUV_CROSS_LIBS}")
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Every DLL and executable carries its own copy of the GCC and C++ runtimes,
# so a host needs nothing beside them but the system's own DLLs.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# Release binaries carry no symbol table, which halves the size of each DLL.
foreach(config RELEASE MINSIZEREL)
  set(CMAKE_SHARED_LINKER_FLAGS_${config}_INIT "-s")
  set(CMAKE_EXE_LINKER_FLAGS_${config}_INIT "-s")
endforeach()

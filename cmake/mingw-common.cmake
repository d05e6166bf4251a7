# What the MinGW-w64 toolchain files share; each sets NUV_MINGW_TRIPLE and
# CMAKE_SYSTEM_PROCESSOR first. The DLLs use the win32-threads flavour of the
# compiler: its runtime links statically and needs nothing beside the
# system. The tool's layers need std::thread and std::mutex, which GCC 12
# has only in the posix flavour (winpthreads, linked in statically as
# well): -DNUV_MINGW_THREADS=posix picks it.
set(CMAKE_SYSTEM_NAME Windows)

if(NOT NUV_MINGW_THREADS)
  set(NUV_MINGW_THREADS win32)
endif()
find_program(CMAKE_C_COMPILER NAMES ${NUV_MINGW_TRIPLE}-gcc-${NUV_MINGW_THREADS} REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES ${NUV_MINGW_TRIPLE}-g++-${NUV_MINGW_THREADS} REQUIRED)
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

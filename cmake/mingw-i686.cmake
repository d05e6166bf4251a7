# Cross build of the 32-bit (x86) Windows DLLs with MinGW-w64.
set(CMAKE_SYSTEM_PROCESSOR x86)
set(NUV_MINGW_TRIPLE i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)

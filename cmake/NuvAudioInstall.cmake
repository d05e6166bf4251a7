# What `cmake --install` puts where, and the packages other projects use.
#
# Linux: the GNU layout (bin/, lib/ or lib/<multiarch>, include/, share/),
# libnuvaudio.so.1, the codec libraries in a folder of their own beneath it
# (<libdir>/nuvaudio/, also in the build tree: lib/nuvaudio/), a CMake package
# (find_package(NuvAudio CONFIG), target NuvAudio::nuvaudio) and nuvaudio.pc.
# Windows: the folder a host developer takes, which CPack zips: the three
# DLLs and LICENSE at the top, include/, lib/ with the import libraries and
# the .def, docs/.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(NUV_CMAKE_DIR ${CMAKE_CURRENT_LIST_DIR})
set(NUV_PACKAGE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/NuvAudio)

# Projects that take the source tree with add_subdirectory use the same name
# as those that take the installed package.
add_library(NuvAudio::nuvaudio ALIAS nuvaudio)
target_include_directories(nuvaudio INTERFACE $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/include>)
set(NUV_CODEC_TARGETS)
foreach(codec NuvAdpcmEnc NuvAdpcmDec)
  if(TARGET ${codec})
    list(APPEND NUV_CODEC_TARGETS ${codec})
  endif()
endforeach()

if(WIN32)
  set(NUV_INSTALL_DLLDIR .)
  set(NUV_INSTALL_IMPLIBDIR lib)
else()
  set(NUV_INSTALL_DLLDIR ${CMAKE_INSTALL_BINDIR})
  set(NUV_INSTALL_IMPLIBDIR ${CMAKE_INSTALL_LIBDIR})
endif()

install(TARGETS nuvaudio EXPORT NuvAudioTargets
  RUNTIME DESTINATION ${NUV_INSTALL_DLLDIR} COMPONENT library
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT library NAMELINK_COMPONENT development
  ARCHIVE DESTINATION ${NUV_INSTALL_IMPLIBDIR} COMPONENT development
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
# The codec libraries are loaded by file name, never linked: no import
# libraries. On Windows they sit beside NuvAudio.dll, for the host's folder
# is where the system's search finds them. Elsewhere their generic names
# keep them out of the public library folder, where every program's loader
# would see them: they go into a folder of ours that the library finds from
# its own location.
set(NUV_CODEC_DIR_NAME nuvaudio)
if(WIN32)
  set(NUV_INSTALL_CODECDIR ${NUV_INSTALL_DLLDIR})
else()
  set(NUV_INSTALL_CODECDIR ${CMAKE_INSTALL_LIBDIR}/${NUV_CODEC_DIR_NAME})
  foreach(codec ${NUV_CODEC_TARGETS})
    set_target_properties(${codec} PROPERTIES
      LIBRARY_OUTPUT_DIRECTORY ${CMAKE_LIBRARY_OUTPUT_DIRECTORY}/${NUV_CODEC_DIR_NAME})
  endforeach()
endif()
install(TARGETS ${NUV_CODEC_TARGETS}
  RUNTIME DESTINATION ${NUV_INSTALL_CODECDIR} COMPONENT library
  LIBRARY DESTINATION ${NUV_INSTALL_CODECDIR} COMPONENT library)
install(FILES ${PROJECT_SOURCE_DIR}/include/nuvaudio.h ${PROJECT_SOURCE_DIR}/include/nuvaudio_api.h
              ${PROJECT_SOURCE_DIR}/include/nuvadpcm_entry.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT development)

if(NOT WIN32)
  set_target_properties(nuvaudio PROPERTIES
    VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR})

  # A program in bin/ that links the core statically finds the codec
  # libraries through this path, so it follows a configured library folder.
  file(RELATIVE_PATH NUV_LIBDIR_FROM_BINDIR
    ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_LIBDIR})
  target_compile_definitions(nuv_platform PRIVATE
    NUV_LIBDIR_FROM_BINDIR="${NUV_LIBDIR_FROM_BINDIR}"
    NUV_CODEC_DIR_NAME="${NUV_CODEC_DIR_NAME}")

  # The documentation: the README and docs/ as they sit in the source tree,
  # so the manual's SEE ALSO and the pages' links between them hold.
  install(FILES ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_SOURCE_DIR}/README.md
          DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT tool)
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs
          COMPONENT tool FILES_MATCHING PATTERN "*.md" PATTERN "*.png")
  install(EXPORT NuvAudioTargets NAMESPACE NuvAudio:: DESTINATION ${NUV_PACKAGE_DIR}
          COMPONENT development)
  configure_package_config_file(${NUV_CMAKE_DIR}/NuvAudioConfig.cmake.in
    ${PROJECT_BINARY_DIR}/NuvAudioConfig.cmake INSTALL_DESTINATION ${NUV_PACKAGE_DIR})
  # 1.x keeps the four exports and their arguments.
  write_basic_package_version_file(${PROJECT_BINARY_DIR}/NuvAudioConfigVersion.cmake
    VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
  install(FILES ${PROJECT_BINARY_DIR}/NuvAudioConfig.cmake
                ${PROJECT_BINARY_DIR}/NuvAudioConfigVersion.cmake
          DESTINATION ${NUV_PACKAGE_DIR} COMPONENT development)

  # nuvaudio.pc finds the prefix from its own folder (${pcfiledir}), so a
  # prefix that is moved or unpacked elsewhere keeps working. In the system
  # prefix /usr it names /usr instead, for pkg-config leaves the compiler's
  # own folders out of the flags only when they are spelt so. The prefix is
  # known at install time (`cmake --install --prefix` may choose it after
  # configuring), so the file is written then. A library or include folder
  # configured as an absolute path is named as it is.
  set(NUV_PC_RELOCATABLE ON)
  foreach(dir LIBDIR INCLUDEDIR)
    if(IS_ABSOLUTE "${CMAKE_INSTALL_${dir}}")
      set(NUV_PC_${dir} "${CMAKE_INSTALL_${dir}}")
      set(NUV_PC_RELOCATABLE OFF)
    else()
      set(NUV_PC_${dir} "\${prefix}/${CMAKE_INSTALL_${dir}}")
    endif()
  endforeach()
  set(NUV_PC_FROM_PCFILEDIR "")
  if(NUV_PC_RELOCATABLE)
    file(RELATIVE_PATH NUV_PC_FROM_PCFILEDIR /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
  endif()
  set(NUV_PC_PREFIX "@NUV_PC_PREFIX@")
  configure_file(${NUV_CMAKE_DIR}/nuvaudio.pc.in ${PROJECT_BINARY_DIR}/nuvaudio.pc.in @ONLY)
  install(CODE "
    set(NUV_PC_PREFIX \"\${CMAKE_INSTALL_PREFIX}\")
    if(NOT NUV_PC_PREFIX STREQUAL \"/usr\" AND NOT \"${NUV_PC_FROM_PCFILEDIR}\" STREQUAL \"\")
      set(NUV_PC_PREFIX \"\\\${pcfiledir}/${NUV_PC_FROM_PCFILEDIR}\")
    endif()
    configure_file(\"${PROJECT_BINARY_DIR}/nuvaudio.pc.in\" \"${PROJECT_BINARY_DIR}/nuvaudio.pc\" @ONLY)"
    COMPONENT development)
  install(FILES ${PROJECT_BINARY_DIR}/nuvaudio.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig
          COMPONENT development)

  include(${NUV_CMAKE_DIR}/NuvAudioDeb.cmake)
  return()
endif()

# ---- Windows

# win32 (x86) or win64 (x64): the zip's name and the import library's machine.
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(NUV_WINDOWS_FLAVOUR win64)
  set(NUV_DLLTOOL_MACHINE i386:x86-64)
  set(NUV_WINDOWS_BITS 64)
else()
  set(NUV_WINDOWS_FLAVOUR win32)
  set(NUV_DLLTOOL_MACHINE i386)
  set(NUV_WINDOWS_BITS 32)
endif()

# VERSIONINFO for each DLL, so Explorer and installers see what they hold.
foreach(target nuvaudio ${NUV_CODEC_TARGETS})
  get_target_property(NUV_RC_NAME ${target} OUTPUT_NAME)
  if(NOT NUV_RC_NAME)
    set(NUV_RC_NAME ${target})
  endif()
  if(target STREQUAL nuvaudio)
    set(NUV_RC_DESCRIPTION "NuvAudio WAV and ADPCM container converter")
  elseif(target STREQUAL NuvAdpcmEnc)
    set(NUV_RC_DESCRIPTION "NuvAudio ADPCM encoder")
  else()
    set(NUV_RC_DESCRIPTION "NuvAudio ADPCM decoder")
  endif()
  configure_file(${NUV_CMAKE_DIR}/version.rc.in ${PROJECT_BINARY_DIR}/rc/${NUV_RC_NAME}.rc @ONLY)
  target_sources(${target} PRIVATE ${PROJECT_BINARY_DIR}/rc/${NUV_RC_NAME}.rc)
endforeach()

# NuvAudio.lib, the import library MSVC links with, made from the same .def
# that gives the DLL its exports. llvm-dlltool writes the short import
# members MSVC's own lib tool writes.
find_program(NUV_DLLTOOL NAMES llvm-dlltool llvm-dlltool-14 REQUIRED)
set(NUV_MSVC_IMPLIB ${PROJECT_BINARY_DIR}/lib/NuvAudio.lib)
set(NUV_DEF ${PROJECT_SOURCE_DIR}/core/library/NuvAudio.def)
add_custom_command(OUTPUT ${NUV_MSVC_IMPLIB}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/lib
  COMMAND ${NUV_DLLTOOL} -m ${NUV_DLLTOOL_MACHINE} -d ${NUV_DEF} -l ${NUV_MSVC_IMPLIB}
  DEPENDS ${NUV_DEF}
  COMMENT "Making the MSVC import library NuvAudio.lib"
  VERBATIM)
add_custom_target(nuv_msvc_implib ALL DEPENDS ${NUV_MSVC_IMPLIB})

install(FILES ${NUV_MSVC_IMPLIB} ${NUV_DEF} DESTINATION lib)
install(FILES ${PROJECT_SOURCE_DIR}/docs/windows.md ${PROJECT_SOURCE_DIR}/docs/api.md DESTINATION docs)
# nuvaudio.exe beside the DLLs, whose codec DLLs it loads from its own
# folder, and its manual: built in this tree when it has the tool's
# libraries (-DNUV_CROSS_LIBS, tool/cli installs it), or taken from the
# tree that has them (-DNUV_WINDOWS_TOOL=<that tree>/bin/nuvaudio.exe), so
# that the DLLs themselves keep the compiler flavour with no threads library.
set(NUV_WINDOWS_TOOL "" CACHE FILEPATH "nuvaudio.exe of a tool build, for the zip")
if(NUV_WINDOWS_TOOL)
  install(PROGRAMS ${NUV_WINDOWS_TOOL} DESTINATION .)
endif()
if(NUV_WINDOWS_TOOL OR NUV_CROSS_LIBS)
  install(FILES ${PROJECT_SOURCE_DIR}/docs/nuvaudio.1.md DESTINATION docs)
endif()
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION .)

# build-win/dist: the installed folder, ready to try without unpacking.
add_custom_target(nuv_dist ALL
  COMMAND ${CMAKE_COMMAND} --install ${PROJECT_BINARY_DIR} --prefix ${PROJECT_BINARY_DIR}/dist
  COMMENT "Installing the Windows DLLs, headers and import libraries in ${PROJECT_BINARY_DIR}/dist"
  VERBATIM)
add_dependencies(nuv_dist nuvaudio nuv_msvc_implib ${NUV_CODEC_TARGETS})

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME NuvAudio)
set(CPACK_PACKAGE_VENDOR NuvAudio)
set(CPACK_PACKAGE_FILE_NAME NuvAudio-${PROJECT_VERSION}-${NUV_WINDOWS_FLAVOUR})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "NuvAudio DLLs for ${NUV_WINDOWS_BITS}-bit Windows hosts")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
include(CPack)

# Debian packages from the install components, by CPack:
#   cmake --build build --target package     (or: cd build && cpack -G DEB)
# writes build/<package>_<version>-<revision>_<arch>.deb for
#   libnuvaudio1      the shared library and its codec plug-ins (component library)
#   libnuvaudio-dev   headers, CMake package, pkg-config, the bank decoder's
#                     sources (component development)
#   nuvaudio          the tool, its manual page, bash completion and the
#                     documentation (component tool)
#   python3-nuvaudio  the Python package (component python)
# dpkg-shlibdeps gives each package the libraries its ELF files link; what
# is loaded by path, never linked (the codec plug-ins the tool and the
# library open, the library Python opens), is named here. The staged trees
# are brought to Debian's layout (copyright, changelog, compressed manual)
# by debian/policy.cmake before they are packed.
set(NUV_DEB_REVISION 1 CACHE STRING "Debian revision of the packages")
set(NUV_DEB_MAINTAINER "NuvAudio developers <maintainers@users.noreply.nuvaudio.invalid>"
    CACHE STRING "Maintainer field of the Debian packages")
set(NUV_DEB_LIBRARY libnuvaudio${PROJECT_VERSION_MAJOR})
set(NUV_DEB_VERSION ${PROJECT_VERSION}-${NUV_DEB_REVISION})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME nuvaudio)
set(CPACK_PACKAGE_VENDOR NuvAudio)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "converter between PCM WAV and the NuvAudio ADPCM container")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# The install writes files that name the prefix (nuvaudio.pc), so it runs
# with the prefix /usr into a staging folder.
set(CPACK_SET_DESTDIR ON)
set(CPACK_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL library development tool python)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE ${NUV_DEB_REVISION})
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${NUV_DEB_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SOURCE nuvaudio)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)

set(CPACK_DEBIAN_LIBRARY_PACKAGE_NAME ${NUV_DEB_LIBRARY})
set(CPACK_DEBIAN_LIBRARY_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_LIBRARY_DESCRIPTION
"converter between PCM WAV and the NuvAudio ADPCM container - library
libnuvaudio converts audio files between PCM WAV and the NuvAudio ADPCM
container, from and to files, descriptors, streams and memory, and codes
16-bit samples in every codec mode. This package holds the shared library
and the ADPCM encoder and decoder it loads at run time.")
# The loader's cache is brought up to date by dpkg's ldconfig trigger (CPack
# also writes postinst and postrm scripts that call ldconfig).
set(CPACK_DEBIAN_LIBRARY_PACKAGE_CONTROL_EXTRA ${NUV_CMAKE_DIR}/debian/library/triggers)
# The shlibs file: programs built against 1.x need the 1.x they saw or later.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")

set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME libnuvaudio-dev)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS "${NUV_DEB_LIBRARY} (= ${NUV_DEB_VERSION})")
set(CPACK_DEBIAN_DEVELOPMENT_DESCRIPTION
"converter between PCM WAV and the NuvAudio ADPCM container - development files
libnuvaudio converts audio files between PCM WAV and the NuvAudio ADPCM
container. This package holds the headers, the CMake package
(find_package(NuvAudio)), the pkg-config file and the sources of the
portable C99 bank decoder for players' firmware.")

set(CPACK_DEBIAN_TOOL_PACKAGE_NAME nuvaudio)
set(CPACK_DEBIAN_TOOL_PACKAGE_SECTION sound)
# The tool has the library built in but opens the library package's codec
# plug-ins.
set(CPACK_DEBIAN_TOOL_PACKAGE_DEPENDS "${NUV_DEB_LIBRARY} (= ${NUV_DEB_VERSION})")
set(CPACK_DEBIAN_TOOL_DESCRIPTION
"converter between PCM WAV and the NuvAudio ADPCM container - tool
nuvaudio converts audio files between PCM WAV and the NuvAudio ADPCM
container, one by one or whole trees in parallel, prepares recordings
(resampling, loudness), compares, writes review pages and builds prompt
banks for players' firmware. This package holds the tool, its manual page,
its bash completion and the documentation.")

set(CPACK_DEBIAN_PYTHON_PACKAGE_NAME python3-nuvaudio)
set(CPACK_DEBIAN_PYTHON_PACKAGE_SECTION python)
# The package loads the library by the path the install recorded
# (<libdir>/libnuvaudio.so.1, a multiarch folder), so it is built for one
# architecture.
set(CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS "python3:any, ${NUV_DEB_LIBRARY} (= ${NUV_DEB_VERSION})")
set(CPACK_DEBIAN_PYTHON_PACKAGE_SUGGESTS "python3-numpy")
set(CPACK_DEBIAN_PYTHON_DESCRIPTION
"converter between PCM WAV and the NuvAudio ADPCM container - Python 3
The Python package nuvaudio converts between PCM WAV and the NuvAudio
ADPCM container from and to paths, bytes and file objects, reads headers
and codes 16-bit samples in every codec mode, on libnuvaudio through
ctypes. NumPy arrays are taken and given when NumPy is installed.")
# Byte-compiled on installation and removed before removal, as for every
# Python package of the distribution, so nothing is left behind.
configure_file(${NUV_CMAKE_DIR}/debian/python-postinst.in
  ${PROJECT_BINARY_DIR}/debian/python/postinst @ONLY)
configure_file(${NUV_CMAKE_DIR}/debian/python-prerm.in
  ${PROJECT_BINARY_DIR}/debian/python/prerm @ONLY)
set(CPACK_DEBIAN_PYTHON_PACKAGE_CONTROL_EXTRA
    ${PROJECT_BINARY_DIR}/debian/python/postinst ${PROJECT_BINARY_DIR}/debian/python/prerm)
set(CPACK_DEBIAN_PYTHON_PACKAGE_CONTROL_STRICT_PERMISSION ON)

file(READ ${PROJECT_SOURCE_DIR}/LICENSE NUV_DEB_LICENSE)
string(REGEX MATCH "Copyright \\(c\\) ([^\n]*)" NUV_DEB_COPYRIGHT "${NUV_DEB_LICENSE}")
set(NUV_DEB_COPYRIGHT ${CMAKE_MATCH_1})
string(STRIP "${NUV_DEB_LICENSE}" NUV_DEB_LICENSE)
# The changelog's date: SOURCE_DATE_EPOCH when set, so rebuilds are equal.
string(TIMESTAMP NUV_DEB_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
set(NUV_DEB_PACKAGES "library=${NUV_DEB_LIBRARY};development=libnuvaudio-dev;tool=nuvaudio;python=python3-nuvaudio")
configure_file(${NUV_CMAKE_DIR}/debian/changelog.in ${PROJECT_BINARY_DIR}/debian/changelog @ONLY)
configure_file(${NUV_CMAKE_DIR}/debian/copyright.in ${PROJECT_BINARY_DIR}/debian/copyright @ONLY)
configure_file(${NUV_CMAKE_DIR}/debian/policy.cmake.in ${PROJECT_BINARY_DIR}/debian/policy.cmake @ONLY)
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_BINARY_DIR}/debian/policy.cmake)
include(CPack)

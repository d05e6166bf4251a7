// POSIX half of the platform layer: the codec libraries, loaded at run time
// from our private folder.
#include <dlfcn.h>
#include <link.h>
#include <sys/auxv.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "nuv/platform/platform.h"

namespace nuv::platform {
namespace {

#ifndef NUV_LIBDIR_FROM_BINDIR
#define NUV_LIBDIR_FROM_BINDIR "../lib"
#endif
#ifndef NUV_CODEC_DIR_NAME
#define NUV_CODEC_DIR_NAME "nuvaudio"
#endif

// The codec libraries have generic names, so they live in a folder of our
// own under the library folder, where no other program's loader looks:
// <libdir>/nuvaudio/. libnuvaudio.so finds it beside itself; a program in
// bin/ that has this code linked in finds it under the installed library
// folder (lib/ or lib/<multiarch>, as configured) or under lib/ beside bin/,
// the build tree's layout.
constexpr std::string_view kCodecDirName = NUV_CODEC_DIR_NAME;
constexpr std::string_view kInstalledLibDir = NUV_LIBDIR_FROM_BINDIR;
constexpr std::string_view kBuildLibDir = "../lib";

// The program's file: from /proc where it is mounted, otherwise (a
// container or a chroot without /proc) from the name the program was
// started by, which the kernel hands over at exec, resolved against the
// current folder as it was then, since this tool never changes it.
std::string ProgramPath() {
  char buffer[4096];
  const ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer);
  if (length > 0 && static_cast<size_t>(length) < sizeof buffer)
    return std::string(buffer, static_cast<size_t>(length));
  const auto* started = reinterpret_cast<const char*>(getauxval(AT_EXECFN));
  if (!started) return {};
  char resolved[PATH_MAX];
  if (!realpath(started, resolved)) return {};
  return resolved;
}

// The folder of the file that holds this code, or empty when it cannot be
// told. Never the current directory: a library found there could be anyone's,
// and a module loaded by a relative path names no folder that could be
// trusted later.
std::string ModuleDirectory(bool& isProgram) {
  Dl_info info{};
  link_map* map = nullptr;
  if (dladdr1(reinterpret_cast<void*>(&ProgramPath), &info, reinterpret_cast<void**>(&map),
              RTLD_DL_LINKMAP) == 0)
    return {};
  // The main program's link map has no name, and dladdr then reports
  // argv[0], which has no folder at all when the shell found the program
  // through PATH.
  isProgram = map && map->l_name && map->l_name[0] == '\0';
  const std::string path = isProgram ? ProgramPath() : (info.dli_fname ? info.dli_fname : "");
  const auto slash = path.rfind('/');
  if (path.empty() || path.front() != '/' || slash == std::string::npos) return {};
  return slash == 0 ? std::string("/") : path.substr(0, slash);
}

// RTLD_NODELETE keeps a loaded codec mapped for the life of the process, as
// hosts expect, while each handle stays one reference that dlclose drops.
void* TryOpen(const std::string& path) {
  return dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
}

// The folders the codec libraries are looked for in, in order: only those
// named from this module's own location. Neither the loader's search nor
// its environment, which would reach any library of that name on the
// system, and never the current directory. Empty when the module's folder
// cannot be told.
std::vector<std::string> CodecFolders() {
  bool isProgram = false;
  const std::string here = ModuleDirectory(isProgram);
  if (here.empty()) return {};
  const auto under = [&](std::string_view libDir) {
    std::string path = here;
    for (const std::string_view part : {libDir, kCodecDirName})
      if (!part.empty()) path.append("/").append(part);
    return path;
  };
  if (!isProgram) return {under({})};
  std::vector<std::string> folders{under(kInstalledLibDir)};
  if (kBuildLibDir != kInstalledLibDir) folders.push_back(under(kBuildLibDir));
  return folders;
}

}  // namespace

LibraryHandle OpenLibrary(const char* windowsName, const std::string& directory) {
  const std::string file = PosixLibraryName(windowsName);
  if (!directory.empty()) return TryOpen(directory + "/" + file);
  for (const std::string& folder : CodecFolders())
    if (void* handle = TryOpen(folder + "/" + file)) return handle;
  return nullptr;
}

void* FindEntry(LibraryHandle library, const char* decoratedName) {
  if (!library) return nullptr;
  return dlsym(library, PosixEntryName(decoratedName).c_str());
}

void CloseLibrary(LibraryHandle library) {
  if (library) dlclose(library);
}

std::string LibraryFolder(const char* windowsName, const std::string& directory) {
  if (!directory.empty()) return directory;
  const std::string file = PosixLibraryName(windowsName);
  const std::vector<std::string> folders = CodecFolders();
  for (const std::string& folder : folders)
    if (access((folder + "/" + file).c_str(), F_OK) == 0) return folder;
  // None holds it: the first is where it belongs.
  return folders.empty() ? std::string() : folders.front();
}

}  // namespace nuv::platform

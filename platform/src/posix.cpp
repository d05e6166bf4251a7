// POSIX half of the platform layer.
#include <dlfcn.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "nuv/platform/platform.h"

namespace nuv::platform {
namespace {

// The absolute directory of the module that holds this code, or nothing.
// For the main program the loader names no file (dladdr then reports
// argv[0], which may be bare or relative to a directory since left), so the
// kernel's link to the executable is asked instead. A module loaded by a
// relative path has no directory that could be trusted later: the working
// directory is never searched.
std::string ModuleDirectory() {
  Dl_info info{};
  link_map* module = nullptr;
  if (dladdr1(reinterpret_cast<void*>(&ModuleDirectory), &info, reinterpret_cast<void**>(&module),
              RTLD_DL_LINKMAP) == 0 ||
      !module)
    return {};
  std::string path;
  if (module->l_name && module->l_name[0] != '\0') {
    path = module->l_name;
  } else {
    char exe[4096];
    const ssize_t length = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (length <= 0) return {};
    path.assign(exe, static_cast<std::size_t>(length));
  }
  const auto slash = path.rfind('/');
  if (path.empty() || path.front() != '/' || slash == std::string::npos) return {};
  return path.substr(0, slash == 0 ? 1 : slash);
}

// RTLD_NODELETE keeps a loaded codec mapped for the life of the process, as
// hosts expect, while each handle stays one reference that dlclose drops.
void* TryOpen(const std::string& path) {
  return dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
}

}  // namespace

void ShowMessageBox(const char* text, const char* caption, unsigned /*style*/) {
  std::fprintf(stderr, "%s: %s\n", caption, text);
  std::fflush(stderr);
}

LibraryHandle OpenLibrary(const char* windowsName, const std::string& directory) {
  const std::string file = PosixLibraryName(windowsName);
  if (!directory.empty()) return TryOpen(directory + "/" + file);

  const std::string here = ModuleDirectory();
  if (!here.empty()) {
    if (void* handle = TryOpen(here + "/" + file)) return handle;
    if (void* handle = TryOpen(here + "/../lib/" + file)) return handle;
  }
  return TryOpen(file);
}

void* FindEntry(LibraryHandle library, const char* decoratedName) {
  if (!library) return nullptr;
  return dlsym(library, PosixEntryName(decoratedName).c_str());
}

void CloseLibrary(LibraryHandle library) {
  if (library) dlclose(library);
}

bool SameFile(const std::string& a, const std::string& b) {
  struct stat sa {}, sb {};
  if (stat(a.c_str(), &sa) != 0 || stat(b.c_str(), &sb) != 0) return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

bool IsDirectory(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace nuv::platform

// The library half of the platform layer for a module that has the codec
// pair linked in and loads nothing at run time (WebAssembly: js/). The two
// library names open the module itself, whose entries are the codec pair's
// own; the conversion core binds them as it binds loaded ones.
#include <cstdint>
#include <cstring>

#include "nuv/platform/platform.h"

extern "C" {
std::int32_t NuvAdpcm_enc(std::int32_t, std::int32_t, std::int32_t, const void*, std::int32_t,
                          void*);
std::int32_t NuvAdpcm_dec(std::int32_t, std::int32_t, std::int32_t, const void*, std::int32_t,
                          void*);
}

namespace nuv::platform {
namespace {

struct LinkedLibrary {
  const char* windowsName;
  const char* entryName;  // as PosixEntryName gives it
  void* entry;
};

// The handle is the library's row; rows live as long as the module.
const LinkedLibrary kLinked[] = {
    {"NuvAdpcmEnc.dll", "NuvAdpcm_enc", reinterpret_cast<void*>(&NuvAdpcm_enc)},
    {"NuvAdpcmDec.dll", "NuvAdpcm_dec", reinterpret_cast<void*>(&NuvAdpcm_dec)},
};

}  // namespace

// A folder names files this module cannot load: nothing opens from one.
LibraryHandle OpenLibrary(const char* windowsName, const std::string& directory) {
  if (!directory.empty() || !windowsName) return nullptr;
  for (const LinkedLibrary& library : kLinked)
    if (std::strcmp(library.windowsName, windowsName) == 0)
      return const_cast<LinkedLibrary*>(&library);
  return nullptr;
}

void* FindEntry(LibraryHandle library, const char* decoratedName) {
  if (!library || !decoratedName) return nullptr;
  const auto* linked = static_cast<const LinkedLibrary*>(library);
  return PosixEntryName(decoratedName) == linked->entryName ? linked->entry : nullptr;
}

void CloseLibrary(LibraryHandle) {}

// The codecs are in the module, which has no folder.
std::string LibraryFolder(const char*, const std::string& directory) { return directory; }

}  // namespace nuv::platform

/*
 * Rewrites Windows library and entry names as their POSIX counterparts by plain string edits,
 * touching neither the disk nor the loader.
 */
#include "nuv/platform/platform.h"

namespace nuv::platform {

std::string PosixLibraryName(const std::string& windowsName) {
  std::string stem = windowsName;
  const std::string dll = ".dll";
  // The match is case-sensitive: codec.dll gives libcodec.so, but codec.DLL gives libcodec.DLL.so.
  if (stem.size() >= dll.size() && stem.compare(stem.size() - dll.size(), dll.size(), dll) == 0)
    stem.erase(stem.size() - dll.size());
  return "lib" + stem + ".so";
}

std::string PosixEntryName(const std::string& decoratedName) {
  std::string name = decoratedName;
  if (!name.empty() && name.front() == '_') name.erase(0, 1);
  // With the underscore already gone, _Name@8 ends as Name; an undecorated name passes through
  // unchanged.
  if (const auto at = name.rfind('@'); at != std::string::npos) name.erase(at);
  return name;
}

}  // namespace nuv::platform

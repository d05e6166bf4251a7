// libsndfile's Windows build has a wide open of its own, and keeps the
// name for what it guesses from the extension, as sf_open does.
#include <windows.h>

#include "nuv/tool/win/paths.h"
#include "sound_file.h"

namespace nuv::prep {

SNDFILE* OpenSoundFile(const std::string& path, SF_INFO* info) {
  const std::wstring wide = tool::win::WidePath(path);
  if (wide.empty()) return nullptr;
  return sf_wchar_open(wide.c_str(), SFM_READ, info);
}

}  // namespace nuv::prep

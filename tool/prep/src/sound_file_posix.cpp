/*
 * Opens a sound file for reading, passing libsndfile the path bytes unchanged.
 */
#include "sound_file.h"

namespace nuv::prep {

SNDFILE* OpenSoundFile(const std::string& path, SF_INFO* info) {
  return sf_open(path.c_str(), SFM_READ, info);
}

}  // namespace nuv::prep

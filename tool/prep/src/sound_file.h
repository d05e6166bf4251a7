#pragma once
// A named file opened by libsndfile for reading: its UTF-8 name as it is on
// POSIX systems, through sf_wchar_open on Windows (sf_open there takes the
// ANSI code page).

#include <sndfile.h>

#include <string>

namespace nuv::prep {

SNDFILE* OpenSoundFile(const std::string& path, SF_INFO* info);

}  // namespace nuv::prep

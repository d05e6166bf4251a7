#pragma once
// Run-time binding of the two codec libraries, "NuvAdpcmEnc.dll" and
// "NuvAdpcmDec.dll". Once loaded they stay loaded for the life of the process.

#include "nuvadpcm_entry.h"

namespace nuv {

inline constexpr const char* kEncoderLibraryName = "NuvAdpcmEnc.dll";
inline constexpr const char* kDecoderLibraryName = "NuvAdpcmDec.dll";
inline constexpr const char* kEncoderEntryName = "_NuvAdpcm_enc@24";
inline constexpr const char* kDecoderEntryName = "_NuvAdpcm_dec@24";

struct CodecEntries {
  NuvAdpcmEntry encode = nullptr;
  NuvAdpcmEntry decode = nullptr;
};

// Loads both libraries and looks up both entries; every conversion calls it
// again, so a library removed since the last call is reported. On success the
// entries this call found are stored in `entries` and in the process-wide
// binding; on failure whatever this call loaded is released.
bool LoadCodecLibraries(CodecEntries& entries);
bool LoadCodecLibraries();

// The process-wide binding as the last successful load left it.
CodecEntries CurrentCodecEntries();

}  // namespace nuv

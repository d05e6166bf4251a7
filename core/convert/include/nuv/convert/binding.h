#pragma once
// Run-time binding of the two codec libraries, "NuvAdpcmEnc.dll" and
// "NuvAdpcmDec.dll". Each conversion holds its own binding; the libraries
// themselves stay loaded for the life of the process once loaded.

#include <cstdint>
#include <string>

#include "nuv/platform/platform.h"
#include "nuvadpcm_entry.h"

namespace nuv {

inline constexpr const char* kEncoderLibraryName = "NuvAdpcmEnc.dll";
inline constexpr const char* kDecoderLibraryName = "NuvAdpcmDec.dll";
#if defined(_WIN64)
// x64 has one calling convention and no stdcall decoration: a C function is
// exported under its plain name there, by MSVC and MinGW alike.
inline constexpr const char* kEncoderEntryName = "NuvAdpcm_enc";
inline constexpr const char* kDecoderEntryName = "NuvAdpcm_dec";
#else
inline constexpr const char* kEncoderEntryName = "_NuvAdpcm_enc@24";
inline constexpr const char* kDecoderEntryName = "_NuvAdpcm_dec@24";
#endif

// Both entries and the library references that keep them callable.
struct CodecBinding {
  platform::Library encoderLibrary;
  platform::Library decoderLibrary;
  NuvAdpcmEntry encode = nullptr;
  NuvAdpcmEntry decode = nullptr;
};

// Which part of the binding could not be made.
enum class CodecLoadFailure : std::uint8_t {
  kNone,
  kEncoderLibrary,
  kDecoderLibrary,
  kEncoderEntry,
  kDecoderEntry,
};

// Loads both libraries, from `directory` alone when one is given, and looks
// up both entries; every conversion calls it again, so a library removed
// since the last call is reported. On failure `binding` is left empty and
// whatever this call loaded is released.
CodecLoadFailure BindCodecLibraries(CodecBinding& binding, const std::string& directory = {});

inline bool LoadCodecLibraries(CodecBinding& binding, const std::string& directory = {}) {
  return BindCodecLibraries(binding, directory) == CodecLoadFailure::kNone;
}

}  // namespace nuv

#pragma once
// What the three libFuzzer targets share: turning a broken property into a
// crash libFuzzer records, and binding the real codec pair of this build.

#include <cstdio>
#include <cstdlib>
#include <string>

#include "nuv/convert/binding.h"
#include "nuv/platform/platform.h"

namespace nuv::fuzz {

inline void Require(const std::string& broken) {
  if (broken.empty()) return;
  std::fprintf(stderr, "property broken: %s\n", broken.c_str());
  std::abort();
}

// Loads the codec pair this build made (NUV_FUZZ_CODEC_DIR) before fuzzing
// starts, so its coverage counts from the first input.
inline CodecBinding BindCodecForFuzzing() {
  CodecBinding entries;
  if (!LoadCodecLibraries(entries, NUV_FUZZ_CODEC_DIR)) {
    std::fprintf(stderr, "cannot load the codec libraries from %s\n", NUV_FUZZ_CODEC_DIR);
    std::exit(2);
  }
  return entries;
}

}  // namespace nuv::fuzz

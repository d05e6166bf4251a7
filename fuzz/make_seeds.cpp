// Writes the seed corpus of the fuzz targets: make_seeds OUTPUT_DIR CODEC_DIR.
#include <cstdio>
#include <string>

#include "formats_checks.h"
#include "fuzz_checks.h"
#include "nuv/convert/binding.h"
#include "nuv/platform/platform.h"
#include "tool_checks.h"

// Loads the codec pair before any writing, since the first corpus writer needs its encoder for
// realistic payloads, then runs the three writers; exits with 2 on a wrong argument count, 1 when
// loading or writing fails.
int main(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("usage: make_seeds OUTPUT_DIR CODEC_DIR\n", stderr);
    return 2;
  }
  nuv::CodecBinding codec;
  if (!nuv::LoadCodecLibraries(codec, argv[2])) {
    std::fprintf(stderr, "make_seeds: cannot load the codec libraries from %s\n", argv[2]);
    return 1;
  }
  // The chain stops at the first writer that returns false, so the later ones never run, and files
  // already saved are left in place.
  if (!nuv::fuzz::WriteSeedCorpus(codec.encode, argv[1]) ||
      !nuv::fuzz::WriteFormatsSeeds(std::string(argv[1]) + "/formats") ||
      !nuv::fuzz::WriteToolSeedCorpus(argv[1])) {
    std::fprintf(stderr, "make_seeds: cannot write the corpus to %s\n", argv[1]);
    return 1;
  }
  return 0;
}

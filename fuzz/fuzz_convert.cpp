// The whole conversion, ConvertFile with the real codec pair, on an
// arbitrary input file.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "fuzz_checks.h"
#include "fuzz_target.h"

namespace {

std::string gWorkDir;
nuv::CodecBinding gCodec;

void RemoveWorkDir() {
  std::error_code ec;
  std::filesystem::remove_all(gWorkDir, ec);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  gCodec = nuv::fuzz::BindCodecForFuzzing();
  // Memory-backed when the system has it: every input is a file written and read.
  const char* base = std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : "/tmp";
  std::string pattern = std::string(base) + "/nuvfuzz-XXXXXX";
  if (!mkdtemp(pattern.data())) {
    std::perror("mkdtemp");
    std::exit(2);
  }
  gWorkDir = pattern;
  std::atexit(RemoveWorkDir);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  nuv::fuzz::Require(nuv::fuzz::CheckConvert(data, size, gWorkDir, NUV_FUZZ_CODEC_DIR));
  return 0;
}

// nuvaudio: converts one file between PCM WAV and the ADPCM container.
#include <cstdio>
#include <cstring>
#include <string>

#include "nuv/entry/convert.h"
#include "nuv/entry/messages.h"

#ifndef NUVAUDIO_VERSION
#define NUVAUDIO_VERSION "unknown"
#endif

namespace {

constexpr const char* kUsage =
    "Usage: nuvaudio INPUT OUTPUT\n"
    "       nuvaudio --help | --version\n"
    "\n"
    "Converts INPUT into OUTPUT. The direction comes from INPUT's content:\n"
    "an ADPCM container (it begins with \"Audi\") becomes a 16-bit PCM WAV file,\n"
    "a PCM WAV file (4, 8 or 16 bits, mono or stereo) becomes an ADPCM container.\n"
    "\n"
    "Exit status: 0 on success; 1 when the conversion failed, with the reason on\n"
    "standard error; 2 on a usage error.\n";

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::printf("nuvaudio %s\n", NUVAUDIO_VERSION);
    return 0;
  }
  if (argc != 3) {
    std::fputs(kUsage, stderr);
    return 2;
  }

  bool failed = false;
  nuv::SetThreadMessageSink([&](const std::string& caption, const std::string& text) {
    failed = true;
    std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
  });
  nuv::ConvertFile(argv[1], argv[2]);
  return failed ? 1 : 0;
}

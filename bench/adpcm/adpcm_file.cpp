// Whole-file codec runs for the comparison with the common tools, shaped like
// the host's pipelines: one read, a reset, then the codec entry called with
// 64 values (encoding) or 128 bytes (decoding) at a time, one write.
//
//   nuv_adpcm_file encode MODE in.wav out.adpcm          through libNuvAdpcmEnc
//   nuv_adpcm_file encode-greedy MODE in.wav out.adpcm   the greedy core, in-process
//   nuv_adpcm_file decode MODE CHANNELS RATE in.adpcm out.wav
//
// The payload is written bare, without the container header, so that a
// mode-0 mono file is also a raw IMA ADPCM file for sox ("-t ima").
#include <dlfcn.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "file_builders.h"
#include "nuv/adpcm/core.h"
#include "nuvadpcm_entry.h"

namespace {

// A file that cannot be opened and an empty file both give an empty vector. The second resize
// trims the buffer to what fread really delivered.
std::vector<unsigned char> ReadAll(const char* path) {
  std::vector<unsigned char> data;
  FILE* f = std::fopen(path, "rb");
  if (!f) return data;
  std::fseek(f, 0, SEEK_END);
  const long size = std::ftell(f);
  std::fseek(f, 0, SEEK_SET);
  if (size > 0) {
    data.resize(static_cast<size_t>(size));
    data.resize(std::fread(data.data(), 1, data.size(), f));
  }
  std::fclose(f);
  return data;
}

// Writes two parts in a row, a header and its data; the second may be empty.
bool WriteAll(const char* path, const void* a, size_t na, const void* b, size_t nb) {
  FILE* f = std::fopen(path, "wb");
  if (!f) return false;
  bool ok = std::fwrite(a, 1, na, f) == na;
  ok = ok && (nb == 0 || std::fwrite(b, 1, nb, f) == nb);
  // fclose comes first in the condition so that the file is closed even after a failed write. Its
  // result counts too, because buffered bytes may only reach the disk at this point.
  return std::fclose(f) == 0 && ok;
}

// Reads n bytes, at most 4, as a little-endian number by starting from the last one: 44 AC 00 00
// gives 0xAC44, which is 44100.
uint32_t Le(const unsigned char* p, int n) {
  uint32_t v = 0;
  for (int i = n - 1; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

// The data pointer points into the buffer given to FindPcm, so that buffer must outlive this
// struct. A null pointer means that no usable samples were found.
struct Pcm {
  uint32_t channels = 0;
  const unsigned char* data = nullptr;
  size_t bytes = 0;
};

// Walks the chunks after the 12 bytes of the RIFF header. The "fmt " chunk has to come before
// "data": until it is seen, bits is 0 and the data chunk is refused.
Pcm FindPcm(const std::vector<unsigned char>& f) {
  Pcm pcm;
  size_t p = 12;
  uint32_t bits = 0;
  while (f.size() >= 12 && p + 8 <= f.size()) {
    const uint32_t len = Le(&f[p + 4], 4);
    // The offsets count from the chunk's start with its 8-byte header: the channel count is at 8 +
    // 2 and the bits per sample at 8 + 14, so 24 bytes must be present.
    if (std::memcmp(&f[p], "fmt ", 4) == 0 && p + 24 <= f.size()) {
      pcm.channels = Le(&f[p + 10], 2);
      bits = Le(&f[p + 22], 2);
    } else if (std::memcmp(&f[p], "data", 4) == 0) {
      if (bits != 16) return {};
      pcm.data = &f[p + 8];
      // A data chunk that claims more than the file holds is cut to what is there.
      pcm.bytes = std::min<size_t>(len, f.size() - p - 8);
      return pcm;
    }
    p += 8 + len + (len & 1);
  }
  return {};
}

void* Open(const char* name) {
  // The build tree's codec folder (build/lib/nuvaudio), or on the
  // loader's path.
  const char* dir = std::getenv("NUV_ADPCM_LIB_DIR");
  std::string path = std::string(dir ? dir : NUV_DEFAULT_LIB_DIR) + "/" + name;
  // RTLD_NOW makes a library with unresolved symbols fail here instead of at its first codec call.
  // The handle is not closed, so the entry looked up from it stays valid until the process ends.
  void* h = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!h) h = dlopen(name, RTLD_NOW | RTLD_LOCAL);
  if (!h) std::fprintf(stderr, "cannot load %s: %s\n", name, dlerror());
  return h;
}

int Encode(bool greedy, int32_t mode, const char* in, const char* out) {
  const auto file = ReadAll(in);
  const Pcm pcm = FindPcm(file);
  if (!pcm.data || (pcm.channels != 1 && pcm.channels != 2)) {
    std::fprintf(stderr, "%s: not 16-bit mono or stereo PCM\n", in);
    return 1;
  }
  const size_t values = pcm.bytes / 2;
  // The widest code is 8 bits, so one byte per value is enough; the 8 more are spare room.
  std::vector<uint8_t> coded(values + 8);
  size_t produced = 0;
  if (greedy) {
    const nuv::adpcm::CodeFormat* format = nuv::adpcm::FindMode(mode);
    if (!format) return 1;
    // Declared outside the loop so that the state carries over from block to block; a new state
    // per block would break the stream.
    nuv::adpcm::EncoderState st;
    // i counts values and the input is bytes, hence 2 * i. 150 values go in as 64, 64 and 22. As
    // 64 is even, a block never ends a full stereo pair halfway.
    for (size_t i = 0; i < values; i += 64) {
      produced += nuv::adpcm::EncodeBlock(*format, pcm.channels, st, pcm.data + 2 * i,
                                          std::min<size_t>(64, values - i), coded.data() + produced,
                                          nuv::adpcm::EncoderKind::kGreedy);
    }
  } else {
    void* lib = Open("libNuvAdpcmEnc.so");
    if (!lib) return 1;
    auto enc = reinterpret_cast<NuvAdpcmEntry>(dlsym(lib, "NuvAdpcm_enc"));
    if (!enc) return 1;
    // The entry takes no state argument, so its state lives in the library. This reset has to come
    // before the first block.
    enc(0, 0, 0, nullptr, 0, nullptr);
    for (size_t i = 0; i < values; i += 64) {
      produced += static_cast<size_t>(
          enc(4, static_cast<int32_t>(pcm.channels), mode, pcm.data + 2 * i,
              static_cast<int32_t>(std::min<size_t>(64, values - i)), coded.data() + produced));
    }
  }
  return WriteAll(out, coded.data(), produced, nullptr, 0) ? 0 : 1;
}

int Decode(int32_t mode, uint32_t channels, uint32_t rate, const char* in, const char* out) {
  const auto payload = ReadAll(in);
  void* lib = Open("libNuvAdpcmDec.so");
  if (!lib) return 1;
  auto dec = reinterpret_cast<NuvAdpcmEntry>(dlsym(lib, "NuvAdpcm_dec"));
  if (!dec) return 1;
  // The narrowest code is 2 bits, so a byte yields at most 4 values: 100 bytes of payload get room
  // for 404.
  std::vector<int16_t> pcm(4 * payload.size() + 4);
  size_t produced = 0;
  dec(0, 0, 0, nullptr, 0, nullptr);
  // Codes of 5, 6 or 7 bits do not fit evenly into 128 bytes (1024 bits are 204 codes of 5 bits
  // and 4 bits over), so a code may span two calls. The blocks must therefore go in order, with no
  // reset between them.
  for (size_t i = 0; i < payload.size(); i += 128) {
    produced += static_cast<size_t>(dec(
        4, static_cast<int32_t>(channels), mode, payload.data() + i,
        static_cast<int32_t>(std::min<size_t>(128, payload.size() - i)), pcm.data() + produced));
  }
  // The WAV header needs the data size, which is known only once everything is decoded, so it is
  // built last and written in front.
  const auto dataBytes = static_cast<uint32_t>(2 * produced);
  const nuv::test::Bytes h =
      nuv::test::WavHeader(static_cast<uint16_t>(channels), rate, 16, dataBytes);
  return WriteAll(out, h.data(), h.size(), pcm.data(), dataBytes) ? 0 : 1;
}

}  // namespace

// Exits with 0 on success, 1 when a run fails and 2 for wrong usage. A known command with the
// wrong number of arguments also ends at the usage text.
int main(int argc, char** argv) {
  const std::string cmd = argc > 1 ? argv[1] : "";
  if ((cmd == "encode" || cmd == "encode-greedy") && argc == 5) {
    return Encode(cmd == "encode-greedy", std::atoi(argv[2]), argv[3], argv[4]);
  }
  if (cmd == "decode" && argc == 7) {
    return Decode(std::atoi(argv[2]), static_cast<uint32_t>(std::atoi(argv[3])),
                  static_cast<uint32_t>(std::atoi(argv[4])), argv[5], argv[6]);
  }
  std::fprintf(stderr,
               "usage: %s encode|encode-greedy MODE in.wav out.adpcm\n"
               "       %s decode MODE CHANNELS RATE in.adpcm out.wav\n",
               argv[0], argv[0]);
  return 2;
}

// The native side of the npm package's bench (wasm_speed.mjs): the time to
// encode a recording's samples in each codec mode on one thread, on the
// plain search and on the widest path this processor has, in 64-value
// calls as the codec entry makes them. Prints one JSON line per mode:
//   {"mode":0,"scalar":ms,"best":ms,"path":"avx2"}
//
//   nuv_native_paths FILE.wav MODE...
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "nuv/adpcm/core.h"
#include "signals.h"

namespace {

using namespace nuv::adpcm;

// Best of two after a warm-up, in milliseconds.
double EncodeMs(const CodeFormat& format, const nuv::bench::Signal& s, SearchPath path) {
  SearchParams params;
  params.path = path;
  std::vector<uint8_t> out(s.samples.size() + 64);
  double best = 1e300;
  for (int run = 0; run < 3; ++run) {
    EncoderState st{};
    const auto start = std::chrono::steady_clock::now();
    size_t written = 0;
    for (size_t done = 0; done < s.samples.size(); done += 64) {
      const size_t n = std::min<size_t>(64, s.samples.size() - done);
      written += EncodeBlock(format, s.channels, st, s.samples.data() + done, n,
                             out.data() + written, EncoderKind::kSearch, params);
    }
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    if (run > 0) best = std::min(best, ms);
  }
  return best;
}

const char* PathName(SearchPath path) {
  switch (path) {
    case SearchPath::kAvx2: return "avx2";
    case SearchPath::kSse2: return "sse2";
    default: return "plain";
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: nuv_native_paths FILE.wav MODE...\n");
    return 2;
  }
  const nuv::bench::Signal s = nuv::bench::ReadWav16(argv[1]);
  if (s.samples.empty()) {
    std::fprintf(stderr, "cannot read %s\n", argv[1]);
    return 1;
  }
  for (int i = 2; i < argc; ++i) {
    const CodeFormat* format = FindMode(std::atoi(argv[i]));
    if (format == nullptr) return 2;
    const double scalar = EncodeMs(*format, s, SearchPath::kScalar);
    const double best = EncodeMs(*format, s, BestSearchPath());
    std::printf("{\"mode\":%d,\"scalar\":%.3f,\"best\":%.3f,\"path\":\"%s\"}\n", std::atoi(argv[i]),
                scalar, best, PathName(BestSearchPath()));
  }
  return 0;
}

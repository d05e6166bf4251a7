// The IMA search per instruction set on a 16-bit PCM WAV file (its first
// channel): nanoseconds per value of IMA WAV blocks (256 bytes mono: calls
// of 504 values from any index, three paths per index, as `--to ima-wav`
// searches them) and of a raw stream (runs of 4096 values from the state
// the last left, one path), each path's codes checked against the plain
// path's.
//
//   nuv_ima_search_bench FILE.wav [ARITHMETIC]   product, shift-add (default), either
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "nuv/codecs/ima.h"
#include "signals.h"

namespace {

using namespace nuv::codecs;
using nuv::adpcm::SearchPath;

struct Timed {
  double ns = 0;
  std::vector<uint8_t> codes;
};

// The calls an encoder makes: blocks restart from their first value and the
// index the last ended at; a raw stream goes on from the last state.
Timed Run(SearchPath path, ImaArithmetic a, ImaStart start, size_t call,
          const std::vector<int32_t>& x) {
  Timed r;
  r.codes.resize(x.size());
  const auto t0 = std::chrono::steady_clock::now();
  ImaState st{};
  // A block's first value is its header's.
  const size_t head = start == ImaStart::kAnyIndex ? 1 : 0;
  for (size_t at = 0; at + head < x.size(); at += head + call) {
    if (head) st.predictor = x[at];
    const size_t n = std::min(call, x.size() - at - head);
    ImaSearchCodes(a, start, st, x.data() + at + head, n, r.codes.data() + at + head, nullptr,
                   path);
  }
  const auto t1 = std::chrono::steady_clock::now();
  r.ns = std::chrono::duration<double, std::nano>(t1 - t0).count() / static_cast<double>(x.size());
  return r;
}

const char* Name(SearchPath p) {
  switch (p) {
    case SearchPath::kScalar: return "plain";
    case SearchPath::kSse2: return "SSE2";
    case SearchPath::kAvx2: return "AVX2";
    case SearchPath::kSimd128: return "SIMD128";
    default: return "?";
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: nuv_ima_search_bench FILE.wav [product|shift-add|either]\n");
    return 2;
  }
  const nuv::bench::Signal s = nuv::bench::ReadWav16(argv[1]);
  if (s.samples.empty()) {
    std::fprintf(stderr, "nuv_ima_search_bench: %s: no 16-bit PCM\n", argv[1]);
    return 1;
  }
  ImaArithmetic a = ImaArithmetic::kShiftAdd;
  if (argc > 2 && std::strcmp(argv[2], "product") == 0) a = ImaArithmetic::kProduct;
  if (argc > 2 && std::strcmp(argv[2], "either") == 0) a = ImaArithmetic::kEither;
  std::vector<int32_t> x;
  for (size_t i = 0; i < s.samples.size(); i += s.channels) x.push_back(s.samples[i]);
  std::printf("%zu values\n", x.size());
  struct Form {
    const char* name;
    ImaStart start;
    size_t call;
  };
  for (const Form f : {Form{"IMA WAV blocks of 505", ImaStart::kAnyIndex, 504},
                       Form{"raw runs of 4096", ImaStart::kFixed, kImaSearchHorizon}}) {
    const Timed plain = Run(SearchPath::kScalar, a, f.start, f.call, x);
    std::printf("%-22s %-8s %8.1f ns/value\n", f.name, Name(SearchPath::kScalar), plain.ns);
    for (const SearchPath p : {SearchPath::kSse2, SearchPath::kAvx2, SearchPath::kSimd128}) {
      if (!nuv::adpcm::SearchPathAvailable(p)) continue;
      const Timed t = Run(p, a, f.start, f.call, x);
      std::printf("%-22s %-8s %8.1f ns/value  %5.2f x  %s\n", f.name, Name(p), t.ns,
                  plain.ns / t.ns, t.codes == plain.codes ? "same codes" : "CODES DIFFER");
      if (t.codes != plain.codes) return 1;
    }
  }
  return 0;
}

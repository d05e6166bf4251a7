// Test-only host: codes raw 16-bit mono PCM files with the search on every
// path the processor has, and prints one line per file, mode, paths per
// index, pruning, call size and path: an FNV-1a hash of the codes and the end state;
// then one per file, mode and path of the delayed search at its defaults
// and the tool's decision delay; then one per file, IMA arithmetic, start
// and path for the standard codecs' IMA search (raw runs and IMA WAV
// blocks). The Windows
// suite runs the 32-bit build under Wine and compares its SSE2 and plain
// lines with those of the Linux build; the paths are chosen through
// SearchParams, as the tests do, not through anything the libraries read.
//
//   nuv_search_paths FILE.raw...
//   nuv_search_paths --time FILE.raw   ns per value of each mode and path,
//                                      the search in doubles it replaced
//                                      timed beside it (the 32-bit figures)
#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "nuv/adpcm/core.h"
#include "nuv/adpcm/stream.h"
#include "nuv/codecs/ima.h"
#include "reference_search.h"

namespace {

using namespace nuv::adpcm;

std::vector<int32_t> ReadRaw(const char* path) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)),
                                         std::istreambuf_iterator<char>());
  std::vector<int32_t> x(bytes.size() / 2);
  for (size_t i = 0; i < x.size(); ++i) {
    x[i] = static_cast<int16_t>(static_cast<uint16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8));
  }
  return x;
}

uint64_t Fnv(uint64_t h, uint32_t v) {
  for (int b = 0; b < 4; ++b) {
    h ^= (v >> (8 * b)) & 0xFF;
    h *= 0x100000001B3ull;
  }
  return h;
}

template <typename Search>
double NsPerValue(Search search, const CodeFormat& format, const std::vector<int32_t>& x,
                  const SearchParams& params) {
  std::vector<uint8_t> codes(x.size());
  double best = 1e30;
  for (int rep = 0; rep < 3; ++rep) {
    const auto t0 = std::chrono::steady_clock::now();
    ChannelState st;
    for (size_t i = 0; i < x.size(); i += 64) {
      search(format, st, x.data() + i, std::min<size_t>(64, x.size() - i), codes.data() + i,
             params);
    }
    const auto t1 = std::chrono::steady_clock::now();
    best = std::min(best, std::chrono::duration<double, std::nano>(t1 - t0).count());
  }
  return best / static_cast<double>(x.size());
}

int Time(const char* file) {
  const std::vector<int32_t> x = ReadRaw(file);
  if (x.empty()) return 1;
  const std::pair<SearchPath, const char*> paths[] = {{SearchPath::kSse2, "SSE2"},
                                                      {SearchPath::kScalar, "plain"}};
  std::printf(
      "| mode | path | before ns/value | now ns/value | now / before |\n|---|---|---|---|---|\n");
  for (int32_t mode : {13, 0, 5, 1, 2, 3, 4}) {
    for (const auto& [path, name] : paths) {
      SearchParams params;
      params.path = path;
      params.paths = 1;  // the reference keeps one path per index
      const CodeFormat& format = *FindMode(mode);
      const double before = NsPerValue(reference::SearchCodes, format, x, params);
      const double now = NsPerValue(SearchCodes, format, x, params);
      std::printf("| %d | %s | %.1f | %.1f | %.2f |\n", mode, name, before, now, now / before);
      std::fflush(stdout);
    }
  }
  return 0;
}

// The IMA search's lines of one file: raw runs of 4096 values from the
// state the last left, and IMA WAV blocks of 505 (a header value, then 504
// searched from any index), with the end states and header indexes hashed.
void PrintIma(const char* name, const std::vector<int32_t>& x,
              const std::pair<SearchPath, const char*> (&paths)[3]) {
  using namespace nuv::codecs;
  const std::pair<ImaArithmetic, const char*> arithmetics[] = {
      {ImaArithmetic::kProduct, "product"},
      {ImaArithmetic::kShiftAdd, "shift-add"},
      {ImaArithmetic::kEither, "either"}};
  for (const auto& [arithmetic, arithmeticName] : arithmetics) {
    for (const ImaStart start : {ImaStart::kFixed, ImaStart::kAnyIndex}) {
      const size_t head = start == ImaStart::kAnyIndex ? 1 : 0;
      const size_t call = head ? 504 : kImaSearchHorizon;
      for (const auto& [path, pathName] : paths) {
        if (!SearchPathAvailable(path)) continue;
        ImaState st{};
        std::vector<uint8_t> codes(call);
        uint64_t h = 0xCBF29CE484222325ull;
        for (size_t i = 0; i + head < x.size(); i += head + call) {
          if (head) st.predictor = x[i];
          const size_t n = std::min(call, x.size() - i - head);
          int32_t index = 0;
          ImaSearchCodes(arithmetic, start, st, x.data() + i + head, n, codes.data(), &index, path);
          for (size_t k = 0; k < n; ++k) h = Fnv(h, codes[k]);
          h = Fnv(Fnv(Fnv(h, static_cast<uint32_t>(st.predictor)), static_cast<uint32_t>(st.index)),
                  static_cast<uint32_t>(index));
        }
        std::printf("%s ima %s %s %s %016" PRIx64 "\n", name, arithmeticName,
                    head ? "blocks" : "raw", pathName, h);
      }
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--time") return Time(argv[2]);
  const int32_t modes[] = {0, 1, 2, 3, 4, 5, 13};
  const std::pair<SearchPath, const char*> paths[] = {
      {SearchPath::kScalar, "plain"}, {SearchPath::kSse2, "sse2"}, {SearchPath::kAvx2, "avx2"}};
  for (int f = 1; f < argc; ++f) {
    const std::vector<int32_t> x = ReadRaw(argv[f]);
    if (x.empty()) {
      std::fprintf(stderr, "cannot read %s\n", argv[f]);
      return 1;
    }
    const char* name = argv[f];
    for (const char* p = argv[f]; *p; ++p) {
      if (*p == '/' || *p == '\\') name = p + 1;
    }
    for (int32_t mode : modes) {
      const int32_t mostPaths = FindMode(mode)->bits <= 4 ? kMostPaths : 1;
      for (int32_t pathsPerIndex = 1; pathsPerIndex <= mostPaths; ++pathsPerIndex) {
        for (int pruned = 0; pruned < 2; ++pruned) {
          for (size_t block : {size_t{64}, size_t{480}}) {
            for (const auto& [path, pathName] : paths) {
              if (!SearchPathAvailable(path)) continue;
              SearchParams params;
              params.path = path;
              params.paths = pathsPerIndex;
              if (!pruned) params.prune = std::numeric_limits<double>::infinity();
              ChannelState st;
              std::vector<uint8_t> codes(block);
              uint64_t h = 0xCBF29CE484222325ull;
              for (size_t i = 0; i < x.size(); i += block) {
                const size_t n = std::min(block, x.size() - i);
                SearchCodes(*FindMode(mode), st, x.data() + i, n, codes.data(), params);
                for (size_t k = 0; k < n; ++k) h = Fnv(h, codes[k]);
              }
              h = Fnv(Fnv(h, static_cast<uint32_t>(st.predictor)), static_cast<uint32_t>(st.index));
              std::printf("%s mode %d paths %d %s block %u %s %016" PRIx64 "\n", name, mode,
                          pathsPerIndex, pruned ? "pruned" : "unpruned",
                          static_cast<unsigned>(block), pathName, h);
            }
          }
        }
      }
      for (const auto& [path, pathName] : paths) {
        if (!SearchPathAvailable(path)) continue;
        SearchParams params;
        params.path = path;
        DelayedSearch search(*FindMode(mode), ChannelState{}, 128, params);
        std::vector<uint8_t> codes;
        search.Push(x.data(), x.size(), codes);
        const ChannelState st = search.Finish(codes);
        uint64_t h = 0xCBF29CE484222325ull;
        for (uint8_t c : codes) h = Fnv(h, c);
        h = Fnv(Fnv(h, static_cast<uint32_t>(st.predictor)), static_cast<uint32_t>(st.index));
        std::printf("%s mode %d delay 128 %s %016" PRIx64 "\n", name, mode, pathName, h);
      }
    }
    PrintIma(name, x, paths);
  }
  return 0;
}

// Codec benchmark: round-trip SNR and time per value of every mode, for the
// greedy and the searching encoder (each instruction set), on recordings
// given on the command line and on generated speech-like, music-like, silent
// and transient signals (mono and stereo, 8 to 48 kHz).
//
//   nuv_adpcm_bench [google-benchmark flags]   timings, with SNR counters
//   nuv_adpcm_bench --report [NAME=file.wav ...]
//                                              SNR and speed table in Markdown
//   nuv_adpcm_bench --prune-curve MODE file.wav
//                                              SNR and time against the pruning
//   nuv_adpcm_bench --write-signals DIR        the generated signals as WAV
//   nuv_adpcm_bench --snr ORIGINAL.wav DECODED.wav
//   nuv_adpcm_bench --kernel [NAME=file.wav ...]
//                                              the search kernel against the
//                                              search in doubles it replaced:
//                                              ns per value per mode and path,
//                                              both timed in the same run
//   nuv_adpcm_bench --paths NAME=file.wav ...  the 4-bit and 2-bit modes with
//                                              1 to 3 paths per step index:
//                                              SNR and ns per value per path
//   nuv_adpcm_bench --stereo NAME=file.wav ... stereo against mono per frame,
//                                              every mode: two different
//                                              channels, and one channel twice
//
// NUV_BENCH_SPEECH=file.wav replaces the generated 8 kHz speech of the
// Google Benchmark runs by a recording.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "nuv/adpcm/core.h"
#include "reference_search.h"
#include "signals.h"

namespace {

using namespace nuv::adpcm;
using nuv::bench::Signal;

constexpr int32_t kModesByWidth[] = {13, 0, 5, 1, 2, 3, 4};
constexpr size_t kBlockValues = 64;  // what the host pipeline hands over

const Signal& Speech8k() {
  static const Signal s = [] {
    if (const char* path = std::getenv("NUV_BENCH_SPEECH")) {
      Signal r = nuv::bench::ReadWav16(path);
      if (!r.samples.empty()) {
        r.name = "speech (file)";
        return r;
      }
      std::fprintf(stderr, "cannot read %s; using generated speech\n", path);
    }
    return nuv::bench::SpeechLike(8000, 1, 60);
  }();
  return s;
}

std::vector<Signal> Signals() {
  std::vector<Signal> v;
  v.push_back(Speech8k());
  v.back().name = "speech 8k mono";
  v.push_back(nuv::bench::SpeechLike(16000, 2, 20));
  v.back().name = "speech 16k stereo";
  v.push_back(nuv::bench::MusicLike(44100, 2, 20));
  v.back().name = "music 44.1k stereo";
  v.push_back(nuv::bench::MusicLike(48000, 1, 20));
  v.back().name = "music 48k mono";
  v.push_back(nuv::bench::Transients(22050, 2, 5));
  v.back().name = "transients 22k stereo";
  v.push_back(nuv::bench::Silence(8000, 1, 5));
  v.back().name = "silence 8k mono";
  return v;
}

const Signal& Cached(size_t i) {
  static const std::vector<Signal> all = Signals();
  return all[i];
}

struct RoundTrip {
  std::vector<uint8_t> bytes;
  std::vector<int16_t> decoded;
  double snr = 0;
};

// Encodes in host-sized blocks (or, with `horizon` 0, the whole signal as one
// search horizon) and decodes it back.
RoundTrip Run(const CodeFormat& format, const Signal& s, EncoderKind kind,
              const SearchParams& params = {}, size_t horizon = kBlockValues) {
  RoundTrip r;
  const size_t n = s.samples.size();
  r.bytes.resize(n + 8);
  EncoderState es;
  size_t out = 0;
  const size_t block = horizon == 0 ? n : horizon;
  for (size_t i = 0; i < n; i += block) {
    out += EncodeBlock(format, s.channels, es, s.samples.data() + i, std::min(block, n - i),
                       r.bytes.data() + out, kind, params);
  }
  r.bytes.resize(out);
  DecoderState ds;
  r.decoded.resize(4 * out + 4);
  r.decoded.resize(DecodeBytes(format, s.channels, ds, r.bytes.data(), out, r.decoded.data()));
  r.snr = nuv::bench::SnrDb(s.samples.data(), r.decoded.data(), std::min(n, r.decoded.size()));
  return r;
}

void BM_Encode(benchmark::State& state, size_t sig, int32_t mode, EncoderKind kind) {
  const Signal& s = Cached(sig);
  const CodeFormat& format = *FindMode(mode);
  std::vector<uint8_t> out(s.samples.size() + 8);
  for (auto _ : state) {
    EncoderState es;
    size_t o = 0;
    for (size_t i = 0; i < s.samples.size(); i += kBlockValues) {
      o += EncodeBlock(format, s.channels, es, s.samples.data() + i,
                       std::min(kBlockValues, s.samples.size() - i), out.data() + o, kind);
    }
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  const auto values = static_cast<double>(s.samples.size());
  state.counters["ns/value"] = benchmark::Counter(
      values * 1e-9, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  state.counters["snr_dB"] = Run(format, s, kind).snr;
}

void BM_Decode(benchmark::State& state, size_t sig, int32_t mode) {
  const Signal& s = Cached(sig);
  const CodeFormat& format = *FindMode(mode);
  const RoundTrip r = Run(format, s, EncoderKind::kGreedy);
  std::vector<int16_t> out(4 * r.bytes.size() + 4);
  for (auto _ : state) {
    DecoderState ds;
    size_t o = 0;
    // The host hands the decoder 128 bytes per call.
    for (size_t i = 0; i < r.bytes.size(); i += 128) {
      o += DecodeBytes(format, s.channels, ds, r.bytes.data() + i,
                       std::min<size_t>(128, r.bytes.size() - i), out.data() + o);
    }
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.counters["ns/value"] = benchmark::Counter(
      static_cast<double>(r.decoded.size()) * 1e-9,
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

constexpr size_t kSignalCount = 6;

void RegisterAll() {
  for (size_t sig = 0; sig < kSignalCount; ++sig) {
    for (int32_t mode : kModesByWidth) {
      const std::string tail = "/" + Cached(sig).name + "/mode" + std::to_string(mode);
      benchmark::RegisterBenchmark(("encode_greedy" + tail).c_str(), BM_Encode, sig, mode,
                                   EncoderKind::kGreedy)
          ->Unit(benchmark::kMillisecond);
      benchmark::RegisterBenchmark(("encode_search" + tail).c_str(), BM_Encode, sig, mode,
                                   EncoderKind::kSearch)
          ->Unit(benchmark::kMillisecond);
      benchmark::RegisterBenchmark(("decode" + tail).c_str(), BM_Decode, sig, mode)
          ->Unit(benchmark::kMillisecond);
    }
  }
}

// The first channel of a signal, the one the search benchmarks code.
std::vector<int16_t> FirstChannel(const Signal& s) {
  std::vector<int16_t> first;
  for (size_t i = 0; i < s.samples.size(); i += s.channels) first.push_back(s.samples[i]);
  return first;
}

double NsPerValue(const std::function<void()>& f, size_t values) {
  double best = 1e30;
  for (int rep = 0; rep < 3; ++rep) {
    const auto t0 = std::chrono::steady_clock::now();
    f();
    const auto t1 = std::chrono::steady_clock::now();
    best = std::min(best, std::chrono::duration<double, std::nano>(t1 - t0).count());
  }
  return best / static_cast<double>(values);
}

// An SNR for the table; silence has none (what is left is the output's
// own level, shown as "silent" when exact).
std::string Db(double snr) {
  if (std::isnan(snr)) return "-";
  if (std::isinf(snr)) return snr > 0 ? "exact" : "silence: not exact";
  char b[32];
  std::snprintf(b, sizeof b, "%.2f", snr);
  return b;
}

double EncodeNs(const CodeFormat& format, const Signal& s, EncoderKind kind,
                const SearchParams& params) {
  std::vector<uint8_t> out(s.samples.size() + 8);
  return NsPerValue(
      [&] {
        EncoderState es;
        size_t o = 0;
        for (size_t i = 0; i < s.samples.size(); i += kBlockValues)
          o += EncodeBlock(format, s.channels, es, s.samples.data() + i,
                           std::min(kBlockValues, s.samples.size() - i), out.data() + o, kind,
                           params);
        benchmark::DoNotOptimize(out.data());
      },
      s.samples.size());
}

std::string Ns(double ns) {
  char b[32];
  std::snprintf(b, sizeof b, "%.1f", ns);
  return b;
}

// The Markdown SNR/speed table of docs/performance.md's codec section:
// every mode on the recordings named on the command line, then on the
// generated signals.
int Report(const std::vector<Signal>& recordings) {
  std::printf(
      "| signal | mode (bits) | greedy dB | default dB | gain dB | "
      "dB per bit (default) | excerpt: unpruned dB | excerpt: unpruned, "
      "whole-excerpt horizon dB | enc greedy ns/value | enc scalar ns/value | "
      "enc SSE2 ns/value | enc AVX2 ns/value | dec ns/value |\n");
  std::printf("|---|---|---|---|---|---|---|---|---|---|---|---|---|\n");
  std::vector<Signal> all = recordings;
  for (size_t sig = 0; sig < kSignalCount; ++sig) all.push_back(Cached(sig));
  for (const Signal& s : all) {
    // The references run on the first 10 seconds at most: the unbounded
    // horizon's backpointers grow with it, and the unpruned search is slow.
    Signal excerpt = s;
    excerpt.samples.resize(std::min<size_t>(s.samples.size(), 10 * s.rate * s.channels));
    // The scalar path, the slowest, is timed on a minute at most.
    Signal timed = s;
    timed.samples.resize(std::min<size_t>(s.samples.size(), 60 * s.rate * s.channels));
    double previous = NAN;
    uint32_t previousBits = 0;
    for (int32_t mode : kModesByWidth) {
      const CodeFormat& format = *FindMode(mode);
      const RoundTrip g = Run(format, s, EncoderKind::kGreedy);
      const RoundTrip q = Run(format, s, EncoderKind::kSearch);
      SearchParams unpruned;
      unpruned.prune = std::numeric_limits<double>::infinity();
      const double blocked = Run(format, excerpt, EncoderKind::kSearch, unpruned).snr;
      const double unbounded = Run(format, excerpt, EncoderKind::kSearch, unpruned, 0).snr;
      std::string paths[3];
      const SearchPath kinds[3] = {SearchPath::kScalar, SearchPath::kSse2, SearchPath::kAvx2};
      for (int k = 0; k < 3; ++k) {
        SearchParams p;
        p.path = kinds[k];
        paths[k] = SearchPathAvailable(kinds[k])
                       ? Ns(EncodeNs(format, k == 0 ? timed : s, EncoderKind::kSearch, p))
                       : "-";
      }
      const double tg = EncodeNs(format, s, EncoderKind::kGreedy, {});
      std::vector<int16_t> dec(4 * g.bytes.size() + 4);
      const double td = NsPerValue(
          [&] {
            DecoderState ds;
            size_t o = 0;
            for (size_t i = 0; i < g.bytes.size(); i += 128)
              o += DecodeBytes(format, s.channels, ds, g.bytes.data() + i,
                               std::min<size_t>(128, g.bytes.size() - i), dec.data() + o);
            benchmark::DoNotOptimize(dec.data());
          },
          s.samples.size());
      char perBit[32] = "-";
      if (std::isfinite(previous) && std::isfinite(q.snr) && format.bits > previousBits) {
        std::snprintf(perBit, sizeof perBit, "%+.1f",
                      (q.snr - previous) / (format.bits - previousBits));
      }
      if (format.bits != previousBits || mode == 0) {
        previous = q.snr;
        previousBits = format.bits;
      }
      std::printf(
          "| %s | %d (%u) | %s | %s | %+.2f | %s | %s | %s | %.1f | %s | %s | %s | %.1f |\n",
          s.name.c_str(), mode, format.bits, Db(g.snr).c_str(), Db(q.snr).c_str(),
          std::isfinite(q.snr - g.snr) ? q.snr - g.snr : 0.0, perBit, Db(blocked).c_str(),
          Db(unbounded).c_str(), tg, paths[0].c_str(), paths[1].c_str(), paths[2].c_str(), td);
      std::fflush(stdout);
    }
  }
  return 0;
}

// SNR and time per value of the default path against the pruning threshold,
// for choosing it.
int PruneCurve(int32_t mode, const std::string& path) {
  const CodeFormat* format = FindMode(mode);
  Signal s = nuv::bench::ReadWav16(path);
  if (!format || s.samples.empty()) {
    std::fprintf(stderr, "cannot read %s or mode %d\n", path.c_str(), mode);
    return 1;
  }
  std::printf("| prune (squared steps) | SNR dB | ns/value (%s) |\n|---|---|---|\n",
              BestSearchPath() == SearchPath::kAvx2   ? "AVX2"
              : BestSearchPath() == SearchPath::kSse2 ? "SSE2"
                                                      : "scalar");
  std::printf("| greedy | %s | %.1f |\n", Db(Run(*format, s, EncoderKind::kGreedy).snr).c_str(),
              EncodeNs(*format, s, EncoderKind::kGreedy, {}));
  for (double prune :
       {0.125, 0.25, 0.5, 1.0, 2.0, 4.0, 8.0, 16.0, std::numeric_limits<double>::infinity()}) {
    SearchParams p;
    p.prune = prune;
    std::printf("| %g | %s | %.1f |\n", prune,
                Db(Run(*format, s, EncoderKind::kSearch, p).snr).c_str(),
                EncodeNs(*format, s, EncoderKind::kSearch, p));
    std::fflush(stdout);
  }
  return 0;
}

// Per mode and path, the time per value of the search and of the search in
// doubles it replaced, one channel at a time in the host's 64-value calls,
// measured alternately in the same run; and whether their codes agree.
int Kernel(const std::vector<Signal>& recordings) {
  std::vector<Signal> all = recordings;
  Signal silence = nuv::bench::Silence(8000, 1, 20);
  silence.name = "silence 8k mono";
  all.push_back(silence);
  std::printf(
      "| signal | mode (bits) | path | before ns/value | now ns/value | now / before | codes |\n");
  std::printf("|---|---|---|---|---|---|---|\n");
  const std::pair<SearchPath, const char*> paths[] = {
      {SearchPath::kAvx2, "AVX2"}, {SearchPath::kSse2, "SSE2"}, {SearchPath::kScalar, "plain"}};
  for (const Signal& s : all) {
    // One channel: the kernel codes channels one by one.
    const std::vector<int16_t> first = FirstChannel(s);
    const std::vector<int32_t> x(first.begin(), first.end());
    for (int32_t mode : kModesByWidth) {
      const CodeFormat& format = *FindMode(mode);
      for (const auto& [path, name] : paths) {
        if (!SearchPathAvailable(path)) continue;
        // The plain paths are slow: a fifth of the values.
        const size_t n = path == SearchPath::kScalar ? x.size() / 5 : x.size();
        SearchParams params;
        params.path = path;
        params.paths = 1;  // the reference keeps one path per index
        std::vector<uint8_t> before(n), now(n);
        auto run = [&](auto search, std::vector<uint8_t>& codes) {
          ChannelState st;
          for (size_t i = 0; i < n; i += kBlockValues) {
            search(format, st, x.data() + i, std::min(kBlockValues, n - i), codes.data() + i,
                   params);
          }
          benchmark::DoNotOptimize(codes.data());
        };
        double tb = 1e30, tn = 1e30;
        for (int rep = 0; rep < 3; ++rep) {
          tb = std::min(tb, NsPerValue([&] { run(reference::SearchCodes, before); }, n));
          tn = std::min(tn, NsPerValue([&] { run(SearchCodes, now); }, n));
        }
        std::printf("| %s | %d (%u) | %s | %.1f | %.1f | %.2f | %s |\n", s.name.c_str(), mode,
                    format.bits, name, tb, tn, tn / tb, before == now ? "same" : "DIFFERENT");
        std::fflush(stdout);
      }
    }
  }
  return 0;
}

// Per recording, the modes of at most 4 bits with 1 to kMostPaths paths per
// step index: SNR, and ns per value on every path in the same run (the
// plain path on a fifth of the values), one channel in the host's calls.
int Paths(const std::vector<Signal>& recordings) {
  std::printf(
      "| signal | mode | paths per index | SNR dB | AVX2 ns/value | SSE2 ns/value | plain "
      "ns/value |\n|---|---|---|---|---|---|---|\n");
  for (const Signal& s : recordings) {
    const Signal mono{s.name, s.rate, 1, FirstChannel(s)};
    std::vector<int32_t> x(mono.samples.begin(), mono.samples.end());
    for (int32_t mode : {0, 5, 13}) {
      const CodeFormat& format = *FindMode(mode);
      for (int32_t paths = 1; paths <= kMostPaths; ++paths) {
        SearchParams params;
        params.paths = paths;
        const double snr = Run(format, mono, EncoderKind::kSearch, params).snr;
        auto time = [&](SearchPath path) {
          params.path = path;
          const size_t n = path == SearchPath::kScalar ? x.size() / 5 : x.size();
          std::vector<uint8_t> codes(n);
          double best = 1e30;
          for (int rep = 0; rep < 3; ++rep) {
            best = std::min(best, NsPerValue(
                                      [&] {
                                        ChannelState st;
                                        for (size_t i = 0; i < n; i += kBlockValues) {
                                          SearchCodes(format, st, x.data() + i,
                                                      std::min(kBlockValues, n - i),
                                                      codes.data() + i, params);
                                        }
                                        benchmark::DoNotOptimize(codes.data());
                                      },
                                      n));
          }
          return best;
        };
        std::string ns[3];
        const SearchPath kinds[3] = {SearchPath::kAvx2, SearchPath::kSse2, SearchPath::kScalar};
        for (int k = 0; k < 3; ++k) {
          ns[k] = SearchPathAvailable(kinds[k]) ? Ns(time(kinds[k])) : "-";
        }
        std::printf("| %s | %d | %d%s | %s | %s | %s | %s |\n", s.name.c_str(), mode, paths,
                    paths == DefaultPaths(format) ? " (default)" : "", Db(snr).c_str(),
                    ns[0].c_str(), ns[1].c_str(), ns[2].c_str());
        std::fflush(stdout);
      }
    }
  }
  return 0;
}

// Per frame, stereo against mono, as the host codes them (64 values a
// call, each encoding from a reset): the recording's first channel alone;
// stereo of two different channels (the first half of the recording beside
// its second half); and the first half twice, as a mono recording stored as
// stereo is.
int Stereo(const std::vector<Signal>& recordings) {
  std::printf(
      "| signal | mode | mono ns/frame | stereo ns/frame | stereo / mono | same channel twice "
      "ns/frame | twice / mono |\n|---|---|---|---|---|---|---|\n");
  for (const Signal& s : recordings) {
    const std::vector<int16_t> first = FirstChannel(s);
    const size_t frames = first.size() / 2;
    Signal mono{s.name, s.rate, 1, {first.begin(), first.begin() + static_cast<ptrdiff_t>(frames)}};
    Signal stereo{s.name, s.rate, 2, {}}, twice{s.name, s.rate, 2, {}};
    for (size_t i = 0; i < frames; ++i) {
      stereo.samples.insert(stereo.samples.end(), {first[i], first[frames + i]});
      twice.samples.insert(twice.samples.end(), {first[i], first[i]});
    }
    for (int32_t mode : kModesByWidth) {
      const CodeFormat& format = *FindMode(mode);
      std::vector<uint8_t> out(2 * frames + 8);
      auto time = [&](const Signal& sig) {
        return NsPerValue(
            [&] {
              EncoderState es;
              size_t o = 0;
              const size_t n = sig.samples.size();
              for (size_t i = 0; i < n; i += kBlockValues) {
                o += EncodeBlock(format, sig.channels, es, sig.samples.data() + i,
                                 std::min(kBlockValues, n - i), out.data() + o,
                                 EncoderKind::kSearch);
              }
              benchmark::DoNotOptimize(out.data());
            },
            frames);
      };
      const double m = time(mono), st = time(stereo), tw = time(twice);
      std::printf("| %s | %d (%u) | %.1f | %.1f | %.2f | %.1f | %.2f |\n", s.name.c_str(), mode,
                  format.bits, m, st, st / m, tw, tw / m);
      std::fflush(stdout);
    }
  }
  return 0;
}

int WriteSignals(const std::string& dir) {
  bool ok = true;
  const std::pair<const char*, Signal> files[] = {
      {"speech_like_8k_mono.wav", nuv::bench::SpeechLike(8000, 1, 60)},
      {"speech_like_16k_stereo.wav", nuv::bench::SpeechLike(16000, 2, 20)},
      {"music_44k_stereo.wav", nuv::bench::MusicLike(44100, 2, 60)},
      {"music_44k_stereo_4s.wav", nuv::bench::MusicLike(44100, 2, 4)},
      {"music_48k_mono.wav", nuv::bench::MusicLike(48000, 1, 20)},
      {"transients_22k_stereo.wav", nuv::bench::Transients(22050, 2, 5)},
      {"silence_8k_mono.wav", nuv::bench::Silence(8000, 1, 5)},
  };
  for (const auto& [name, sig] : files) ok &= nuv::bench::WriteWav16(dir + "/" + name, sig);
  return ok ? 0 : 1;
}

int Snr(const std::string& a, const std::string& b) {
  const Signal x = nuv::bench::ReadWav16(a);
  const Signal y = nuv::bench::ReadWav16(b);
  if (x.samples.empty() || y.samples.empty() || x.channels != y.channels) {
    std::fprintf(stderr, "cannot compare %s and %s\n", a.c_str(), b.c_str());
    return 1;
  }
  std::printf("%.2f\n", nuv::bench::SnrDb(x.samples.data(), y.samples.data(),
                                          std::min(x.samples.size(), y.samples.size())));
  return 0;
}

// The recordings named on the command line from argv[2] on, NAME=file.wav or
// file.wav; false, with a message, if one cannot be read.
bool ReadRecordings(int argc, char** argv, std::vector<Signal>& recordings) {
  for (int i = 2; i < argc; ++i) {
    const std::string arg = argv[i];
    const size_t eq = arg.find('=');
    Signal r = nuv::bench::ReadWav16(eq == std::string::npos ? arg : arg.substr(eq + 1));
    if (r.samples.empty()) {
      std::fprintf(stderr, "cannot read %s\n", argv[i]);
      return false;
    }
    r.name = eq == std::string::npos ? arg : arg.substr(0, eq);
    recordings.push_back(std::move(r));
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const std::pair<const char*, int (*)(const std::vector<Signal>&)> onRecordings[] = {
      {"--report", Report}, {"--kernel", Kernel}, {"--paths", Paths}, {"--stereo", Stereo}};
  for (const auto& [flag, command] : onRecordings) {
    if (argc >= 2 && std::strcmp(argv[1], flag) == 0) {
      std::vector<Signal> recordings;
      return ReadRecordings(argc, argv, recordings) ? command(recordings) : 1;
    }
  }
  if (argc >= 4 && std::strcmp(argv[1], "--prune-curve") == 0) {
    return PruneCurve(std::atoi(argv[2]), argv[3]);
  }
  if (argc >= 3 && std::strcmp(argv[1], "--write-signals") == 0) return WriteSignals(argv[2]);
  if (argc >= 4 && std::strcmp(argv[1], "--snr") == 0) return Snr(argv[2], argv[3]);
  RegisterAll();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

// Tuning of the codec modes' tables: codes a list of WAV files with candidate
// formats the way the host does (each file from a reset, 64 values per call,
// the searching encoder with the width's pruning) and prints the whole-set
// SNR of each candidate: the sum of the signal's energy over the sum of the
// error's, over every file.
//
//   nuv_adpcm_tune [--per-file] [--skip] [--threads N] LIST CANDIDATE...
//
// LIST names one 16-bit PCM WAV file a line. A CANDIDATE is a comma-separated
// list of key=value:
//   mode=M                 the shipped format of mode M, searched by the
//                          shipped encoder (its own kernels)
//   bits=K,shift=S,x0=X,g=G[,floor=F][,top=N,jump=J | ,jumps=J1:J2:...]
//                          the tables' rule: the magnitude m, x = (2m+1)/2^S
//                          steps, moves the index by round(G*ln(x/X)/ln 1.1),
//                          at least F (default -1); the top N magnitudes move
//                          by J (or the last ones by J1, J2, ... in order)
//   bits=K,shift=S,table=A:B:...
//                          an explicit index table
//   prune=T, cap=C         the pruning threshold and cap (default: the
//                          width's own; "inf" keeps every state)
// A candidate that is not a shipped mode is searched by the reference search,
// which builds its groups from the format at run time and gives the codes the
// shipped kernels give for the same table.
//
// Output, a line per candidate: the whole-set SNR in dB, the values coded,
// the search's thread time per value in ns, the candidate and its table.
// With --per-file, each file's own SNR follows its candidate's line. With
// --skip, a candidate whose table breaks a rule (a decreasing table, a move
// outside -8 ... +40) is left out with a message instead of ending the run,
// which suits a grid.
#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <limits>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "nuv/adpcm/core.h"
#include "reference_search.h"

namespace {

using nuv::adpcm::ChannelState;
using nuv::adpcm::CodeFormat;
using nuv::adpcm::SearchParams;

// The moves the shipped kernels' padding allows (search.cpp).
constexpr int kMostDown = -8;
constexpr int kMostUp = 40;
// Values per call, as the host hands them.
constexpr size_t kCall = 64;
constexpr unsigned kMaxThreads = 8;

struct Audio {
  std::string path;
  uint32_t channels = 0;
  std::vector<int16_t> samples;  // interleaved
};

uint32_t Le32(const unsigned char* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}
uint16_t Le16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

// A 16-bit PCM WAV file's samples, or nothing with a message on stderr.
std::optional<Audio> ReadWav(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<unsigned char> d((std::istreambuf_iterator<char>(in)),
                               std::istreambuf_iterator<char>());
  auto fail = [&](const char* why) {
    std::fprintf(stderr, "nuv_adpcm_tune: %s: %s\n", path.c_str(), why);
    return std::nullopt;
  };
  if (d.size() < 12 || std::memcmp(d.data(), "RIFF", 4) != 0 ||
      std::memcmp(d.data() + 8, "WAVE", 4) != 0) {
    return fail("not a RIFF WAVE file");
  }
  Audio a;
  a.path = path;
  bool haveFormat = false;
  for (size_t at = 12; at + 8 <= d.size();) {
    const uint32_t size = Le32(d.data() + at + 4);
    const size_t body = at + 8;
    const size_t avail = std::min<size_t>(size, d.size() - body);
    if (std::memcmp(d.data() + at, "fmt ", 4) == 0 && avail >= 16) {
      const uint16_t tag = Le16(d.data() + body);
      a.channels = Le16(d.data() + body + 2);
      const uint16_t bits = Le16(d.data() + body + 14);
      if ((tag != 1 && tag != 0xFFFE) || bits != 16 || a.channels < 1 || a.channels > 2) {
        return fail("not 16-bit PCM in one or two channels");
      }
      haveFormat = true;
    } else if (std::memcmp(d.data() + at, "data", 4) == 0) {
      if (!haveFormat) return fail("data before fmt");
      a.samples.resize(avail / 2);
      for (size_t i = 0; i < a.samples.size(); ++i) {
        a.samples[i] = static_cast<int16_t>(Le16(d.data() + body + 2 * i));
      }
      return a;
    }
    at = body + size + (size & 1);
  }
  return fail("no data chunk");
}

struct Candidate {
  std::string text;  // as given on the command line
  CodeFormat format{};
  bool shipped = false;
  SearchParams params;
};

double ParseNumber(const std::string& v) {
  if (v == "inf") return std::numeric_limits<double>::infinity();
  size_t used = 0;
  const double x = std::stod(v, &used);
  if (used != v.size()) throw std::invalid_argument(v);
  return x;
}

std::vector<int> ParseList(const std::string& v) {
  std::vector<int> r;
  std::stringstream s(v);
  for (std::string item; std::getline(s, item, ':');) r.push_back(std::stoi(item));
  return r;
}

// The candidate a command-line text describes, or nothing with a message on stderr.
std::optional<Candidate> ParseCandidate(const std::string& text) {
  Candidate c;
  c.text = text;
  std::optional<int> mode, bits, shift, top, jump;
  std::optional<double> x0, g, prune, cap;
  int floorMove = -1;
  std::vector<int> table, jumps;
  try {
    std::stringstream s(text);
    for (std::string item; std::getline(s, item, ',');) {
      const size_t eq = item.find('=');
      if (eq == std::string::npos) throw std::invalid_argument(item);
      const std::string key = item.substr(0, eq), v = item.substr(eq + 1);
      if (key == "mode")
        mode = std::stoi(v);
      else if (key == "bits")
        bits = std::stoi(v);
      else if (key == "shift")
        shift = std::stoi(v);
      else if (key == "x0")
        x0 = ParseNumber(v);
      else if (key == "g")
        g = ParseNumber(v);
      else if (key == "floor")
        floorMove = std::stoi(v);
      else if (key == "top")
        top = std::stoi(v);
      else if (key == "jump")
        jump = std::stoi(v);
      else if (key == "jumps")
        jumps = ParseList(v);
      else if (key == "table")
        table = ParseList(v);
      else if (key == "prune")
        prune = ParseNumber(v);
      else if (key == "cap")
        cap = ParseNumber(v);
      else
        throw std::invalid_argument(key);
    }
  } catch (const std::exception&) {
    std::fprintf(stderr, "nuv_adpcm_tune: cannot read candidate '%s'\n", text.c_str());
    return std::nullopt;
  }
  auto fail = [&](const char* why) {
    std::fprintf(stderr, "nuv_adpcm_tune: candidate '%s': %s\n", text.c_str(), why);
    return std::nullopt;
  };
  if (mode) {
    const CodeFormat* f = nuv::adpcm::FindMode(*mode);
    if (!f) return fail("no such mode");
    if (bits || shift || x0 || g || top || jump || !jumps.empty() || !table.empty()) {
      return fail("a shipped mode takes no table parameters");
    }
    c.format = *f;
    c.shipped = true;
  } else {
    if (!bits || *bits < 2 || *bits > 8) return fail("bits must be 2 to 8");
    if (!shift || *shift < 0 || *shift > 12) return fail("shift must be 0 to 12");
    c.format.bits = static_cast<uint32_t>(*bits);
    c.format.shift = static_cast<uint32_t>(*shift);
    // A mode number no shipped mode has, so that nothing mistakes the
    // candidate for a shipped table.
    c.format.mode = 100;
    const auto n = static_cast<int>(c.format.Magnitudes());
    if (!table.empty()) {
      if (static_cast<int>(table.size()) != n) return fail("the table needs 2^(bits-1) entries");
    } else {
      if (!x0 || !g || *x0 <= 0) return fail("a rule needs x0 > 0 and g");
      if (top && jump)
        jumps.assign(static_cast<size_t>(*top), *jump);
      else if (top || jump)
        return fail("top and jump go together");
      if (static_cast<int>(jumps.size()) >= n) return fail("too many top codes");
      for (int m = 0; m < n; ++m) {
        const double x = (2.0 * m + 1) / std::ldexp(1.0, *shift);
        table.push_back(std::max(
            floorMove, static_cast<int>(std::lround(*g * std::log(x / *x0) / std::log(1.1)))));
      }
      for (size_t j = 0; j < jumps.size(); ++j) {
        table[static_cast<size_t>(n) - jumps.size() + j] = jumps[j];
      }
    }
    for (int m = 0; m < n; ++m) {
      const int v = table[static_cast<size_t>(m)];
      if (v < kMostDown || v > kMostUp) return fail("a move outside -8 ... +40");
      if (m > 0 && v < table[static_cast<size_t>(m) - 1])
        return fail("the table must not decrease");
      c.format.indexStep[static_cast<size_t>(m)] = static_cast<int8_t>(v);
    }
  }
  c.params.prune = prune ? *prune : nuv::adpcm::DefaultPrune(c.format);
  c.params.cap = cap ? *cap : nuv::adpcm::DefaultCap(c.format);
  return c;
}

struct FileResult {
  double signal = 0;
  double error = 0;
  double seconds = 0;
  size_t values = 0;
};

double ThreadSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// One file coded as the host codes it: a reset, then 64 interleaved values a
// call, each channel searched over its own share of the call.
FileResult Code(const Candidate& c, const Audio& a) {
  FileResult r;
  const size_t ch = a.channels;
  std::array<ChannelState, 2> enc{}, dec{};
  std::array<std::vector<int32_t>, 2> x;
  std::vector<uint8_t> codes(kCall);
  const double t0 = ThreadSeconds();
  for (size_t at = 0; at < a.samples.size(); at += kCall) {
    const size_t n = std::min(kCall, a.samples.size() - at);
    for (size_t k = 0; k < ch; ++k) {
      x[k].clear();
      // The call's values of channel k: the phase restarts at each call
      // since every call but the last holds whole frames.
      for (size_t i = k; i < n; i += ch) x[k].push_back(a.samples[at + i]);
      if (x[k].empty()) continue;
      if (c.shipped) {
        nuv::adpcm::SearchCodes(c.format, enc[k], x[k].data(), x[k].size(), codes.data(), c.params);
      } else {
        nuv::adpcm::reference::SearchCodes(c.format, enc[k], x[k].data(), x[k].size(), codes.data(),
                                           c.params);
      }
      for (size_t i = 0; i < x[k].size(); ++i) {
        const double y = nuv::adpcm::ApplyCode(c.format, dec[k], codes[i]);
        const double s = x[k][i];
        r.signal += s * s;
        r.error += (y - s) * (y - s);
      }
    }
  }
  r.seconds = ThreadSeconds() - t0;
  r.values = a.samples.size();
  return r;
}

double Db(double signal, double error) {
  if (error == 0) return std::numeric_limits<double>::infinity();
  return 10 * std::log10(signal / error);
}

std::string TableText(const CodeFormat& f) {
  std::string s = "s=" + std::to_string(f.shift) + " [";
  for (uint32_t m = 0; m < f.Magnitudes(); ++m) {
    if (m) s += ' ';
    s += std::to_string(f.indexStep[m]);
  }
  return s + "]";
}

int Usage() {
  std::fprintf(stderr,
               "usage: nuv_adpcm_tune [--per-file] [--skip] [--threads N] LIST CANDIDATE...\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  bool perFile = false;
  bool skip = false;
  unsigned threads = std::min(kMaxThreads, std::max(1u, std::thread::hardware_concurrency()));
  int a = 1;
  for (; a < argc && argv[a][0] == '-' && argv[a][1] == '-'; ++a) {
    if (std::strcmp(argv[a], "--per-file") == 0) {
      perFile = true;
    } else if (std::strcmp(argv[a], "--skip") == 0) {
      skip = true;
    } else if (std::strcmp(argv[a], "--threads") == 0 && a + 1 < argc) {
      threads = static_cast<unsigned>(std::clamp(std::atoi(argv[++a]), 1, int{kMaxThreads}));
    } else {
      return Usage();
    }
  }
  if (argc - a < 2) return Usage();

  std::vector<Audio> files;
  {
    std::ifstream list(argv[a]);
    if (!list) {
      std::fprintf(stderr, "nuv_adpcm_tune: cannot read %s\n", argv[a]);
      return 1;
    }
    for (std::string line; std::getline(list, line);) {
      if (line.empty()) continue;
      std::optional<Audio> audio = ReadWav(line);
      if (!audio) return 1;
      files.push_back(std::move(*audio));
    }
  }
  if (files.empty()) {
    std::fprintf(stderr, "nuv_adpcm_tune: %s names no file\n", argv[a]);
    return 1;
  }
  std::vector<Candidate> candidates;
  for (int i = a + 1; i < argc; ++i) {
    std::optional<Candidate> c = ParseCandidate(argv[i]);
    if (!c && skip) continue;
    if (!c) return 1;
    candidates.push_back(std::move(*c));
  }

  // Every (candidate, file) pair is a job; the longest files first so the
  // threads finish together.
  std::vector<size_t> order(files.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](size_t l, size_t r) {
    return files[l].samples.size() > files[r].samples.size();
  });
  const size_t jobs = candidates.size() * files.size();
  std::vector<FileResult> results(jobs);
  std::atomic<size_t> next{0};
  std::vector<std::thread> pool;
  for (unsigned t = 0; t < std::min<size_t>(threads, jobs); ++t) {
    pool.emplace_back([&] {
      for (size_t j; (j = next.fetch_add(1)) < jobs;) {
        const size_t c = j / files.size(), f = order[j % files.size()];
        results[c * files.size() + f] = Code(candidates[c], files[f]);
      }
    });
  }
  for (std::thread& t : pool) t.join();

  for (size_t c = 0; c < candidates.size(); ++c) {
    FileResult sum;
    for (size_t f = 0; f < files.size(); ++f) {
      const FileResult& r = results[c * files.size() + f];
      sum.signal += r.signal;
      sum.error += r.error;
      sum.seconds += r.seconds;
      sum.values += r.values;
    }
    std::printf("%.3f\t%zu\t%.1f\t%s\t%s\n", Db(sum.signal, sum.error), sum.values,
                1e9 * sum.seconds / static_cast<double>(sum.values), candidates[c].text.c_str(),
                TableText(candidates[c].format).c_str());
    if (perFile) {
      for (size_t f = 0; f < files.size(); ++f) {
        const FileResult& r = results[c * files.size() + f];
        std::printf("  %.3f\t%s\n", Db(r.signal, r.error), files[f].path.c_str());
      }
    }
  }
  return 0;
}

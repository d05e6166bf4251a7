// The decision delay of the streaming encoder: SNR and encoding time per
// delay on recorded speech (as one stream and prompt by prompt, each coded
// from its own start) and music, in one run.
//
// usage: nuv_delay_bench [--mode M] [--paths P] [--distance D] [--prune T] [--cap C]
//                        [--delays 0,64,...] [--per-prompt FILE]
//                        --speech LIST --music LIST
// LIST is a file naming one 16-bit PCM WAV per line (mono or stereo).
// --per-prompt writes a line per delay and prompt: delay, path, signal
// energy, error energy (to hold each prompt to another encoder's).
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "nuv/adpcm/core.h"
#include "nuv/adpcm/stream.h"
#include "signals.h"

namespace {

using nuv::adpcm::CodeFormat;
using nuv::adpcm::SearchParams;
using nuv::adpcm::StreamDecoder;
using nuv::adpcm::StreamEncoder;
using nuv::bench::Signal;

// An unopenable or empty list gives an empty vector, as does one whose files are all skipped; main
// then stops with exit code 2.
std::vector<Signal> ReadList(const std::string& list) {
  std::vector<Signal> out;
  std::ifstream in(list);
  for (std::string line; std::getline(in, line);) {
    if (line.empty()) continue;
    Signal s = nuv::bench::ReadWav16(line);
    if (s.samples.empty()) {
      std::fprintf(stderr, "nuv_delay_bench: skipped %s (not 16-bit PCM WAV)\n", line.c_str());
      continue;
    }
    out.push_back(std::move(s));
  }
  return out;
}

// Holds energy sums rather than a ratio so that results of several signals can be added before the
// SNR is taken. Signal energies of 100 and 100 with errors of 1 and 10 pool to 200/11, or 12.6 dB,
// where averaging the separate 20 and 10 dB would give 15.
struct Coded {
  double signal = 0;
  double error = 0;
  double seconds = 0;  // encoding only
  double Snr() const { return 10 * std::log10(signal / error); }
};

// Encodes one signal in one push and decodes it; adds its energies and time.
void Code(const CodeFormat& format, size_t delay, const SearchParams& params, const Signal& s,
          Coded& into) {
  std::vector<uint8_t> bytes;
  // The clock spans the encoder's construction, Push and Finish; it is read again before decoding
  // starts, so decoding is not counted.
  const auto t0 = std::chrono::steady_clock::now();
  StreamEncoder enc(format, s.channels, delay, params);
  enc.Push(s.samples.data(), s.samples.size(), bytes);
  enc.Finish(bytes);
  into.seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  std::vector<int16_t> out;
  // A fresh decoder per signal matches the fresh encoder above, so no state carries over from one
  // call of Code to the next.
  StreamDecoder(format, s.channels).Push(bytes.data(), bytes.size(), out);
  // Indexes the decoded values by the original's length: the decoder must return at least that
  // many, and extra ones are ignored.
  for (size_t i = 0; i < s.samples.size(); ++i) {
    // Doubles keep the squares from overflowing: a 16-bit difference can reach 65535, whose square
    // exceeds a 32-bit int. An original of 100 decoded as 97 adds 10000 to signal and 9 to error.
    const double o = s.samples[i], e = o - out[i];
    into.signal += o * o;
    into.error += e * e;
  }
}

// Takes rate and channel count from the first part.
Signal Joined(const std::vector<Signal>& parts) {
  Signal all{
      "joined", parts.empty() ? 0 : parts[0].rate, parts.empty() ? 1 : parts[0].channels, {}};
  for (const Signal& s : parts) {
    // Samples are interleaved, so a part with another channel count would be read with its values
    // assigned to the wrong channels.
    if (s.channels != all.channels) continue;
    all.samples.insert(all.samples.end(), s.samples.begin(), s.samples.end());
  }
  return all;
}

}  // namespace

int main(int argc, char** argv) {
  int32_t mode = 0;
  SearchParams params;
  std::vector<size_t> delays = {0, 64, 128, 256, 1024, 4096};
  std::string speechList, musicList, perPromptFile;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string a = argv[i], v = argv[i + 1];
    if (a == "--mode") {
      mode = std::atoi(v.c_str());
    } else if (a == "--paths") {
      params.paths = std::atoi(v.c_str());
    } else if (a == "--distance") {
      params.firstPathDistance = std::atoi(v.c_str());
    } else if (a == "--prune") {
      params.prune = std::atof(v.c_str());
    } else if (a == "--cap") {
      params.cap = std::atof(v.c_str());
    } else if (a == "--delays") {
      // A given list replaces the defaults, and its first entry becomes the baseline of the gain
      // column, whatever its value.
      delays.clear();
      std::stringstream ss(v);
      for (std::string d; std::getline(ss, d, ',');) delays.push_back(std::stoul(d));
    } else if (a == "--per-prompt") {
      perPromptFile = v;
    } else if (a == "--speech") {
      speechList = v;
    } else if (a == "--music") {
      musicList = v;
    } else {
      std::fprintf(stderr, "nuv_delay_bench: unknown option %s\n", a.c_str());
      return 2;
    }
  }
  const CodeFormat* format = nuv::adpcm::FindMode(mode);
  if (!format) {
    std::fprintf(stderr, "nuv_delay_bench: no mode %d\n", mode);
    return 2;
  }
  const std::vector<Signal> prompts = ReadList(speechList);
  const std::vector<Signal> music = ReadList(musicList);
  // Past this check both joined signals have a first part to take their rate and channels from,
  // which the durations below divide by.
  if (prompts.empty() || music.empty()) {
    std::fprintf(stderr, "nuv_delay_bench: needs --speech and --music lists of WAV files\n");
    return 2;
  }
  const Signal speech = Joined(prompts), songs = Joined(music);
  std::printf("mode %d, paths %s; speech %zu prompts, %.1f s; music %zu pieces, %.1f s\n", mode,
              params.paths ? std::to_string(params.paths).c_str() : "shipped", prompts.size(),
              double(speech.samples.size()) / speech.rate / speech.channels, music.size(),
              double(songs.samples.size()) / songs.rate / songs.channels);
  std::printf("%6s | %-17s | %-26s | %-17s\n", "delay", "speech, one file",
              "speech, prompt by prompt", "music, one file");
  std::printf("%6s | %8s %8s | %8s %8s %8s | %8s %8s\n", "", "SNR dB", "time s", "SNR dB", "time s",
              "gain>0", "SNR dB", "time s");
  // Error energy per prompt at the first delay, filled at the end of that pass and read by the
  // later ones.
  std::vector<double> base;
  std::FILE* perPromptOut =
      perPromptFile.empty() ? nullptr : std::fopen(perPromptFile.c_str(), "w");
  for (size_t d = 0; d < delays.size(); ++d) {
    Coded one, each, moh;
    // The joined speech runs through one encoder without a reset between prompts, unlike the loop
    // below.
    Code(*format, delays[d], params, speech, one);
    std::vector<double> perPrompt;
    size_t better = 0;
    for (size_t p = 0; p < prompts.size(); ++p) {
      Coded c;
      Code(*format, delays[d], params, prompts[p], c);
      each.signal += c.signal;
      each.error += c.error;
      each.seconds += c.seconds;
      perPrompt.push_back(c.error);
      // A prompt's signal energy is the same at every delay, so less error means a higher SNR;
      // ties do not count as gains.
      if (d > 0 && c.error < base[p]) ++better;
      if (perPromptOut) {
        // 17 significant digits let a reader recover the exact doubles.
        std::fprintf(perPromptOut, "%zu\t%s\t%.17g\t%.17g\n", delays[d], prompts[p].name.c_str(),
                     c.signal, c.error);
      }
    }
    if (d == 0) base = perPrompt;
    Code(*format, delays[d], params, songs, moh);
    // The temporary string behind c_str() lives until the whole printf call ends.
    std::printf(
        "%6zu | %8.3f %8.2f | %8.3f %8.2f %8s | %8.3f %8.2f\n", delays[d], one.Snr(), one.seconds,
        each.Snr(), each.seconds,
        d == 0 ? "-" : (std::to_string(better) + "/" + std::to_string(prompts.size())).c_str(),
        moh.Snr(), moh.seconds);
    std::fflush(stdout);
  }
  if (perPromptOut) std::fclose(perPromptOut);
  return 0;
}

// Deterministic test signals for the codec benchmarks: interleaved signed
// 16-bit samples, generated in memory so nothing large is kept on disk.
#ifndef NUV_BENCH_ADPCM_SIGNALS_H
#define NUV_BENCH_ADPCM_SIGNALS_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace nuv::bench {

struct Signal {
  std::string name;
  uint32_t rate = 0;
  uint32_t channels = 0;
  std::vector<int16_t> samples;  // interleaved
};

// Voiced/unvoiced source-filter speech: a glottal pulse train with moving
// pitch through three moving formants, fricative noise bursts, syllable
// envelopes and pauses.
Signal SpeechLike(uint32_t rate, uint32_t channels, double seconds);
// Plucked strings (Karplus-Strong) with decay, per-note panning and a little
// noise.
Signal MusicLike(uint32_t rate, uint32_t channels, double seconds);
Signal Silence(uint32_t rate, uint32_t channels, double seconds);
// Full-scale square bursts, clicks and steps between silence.
Signal Transients(uint32_t rate, uint32_t channels, double seconds);

// Reads a 16-bit PCM WAV file (e.g. espeak-ng output resampled by sox);
// empty samples when it cannot.
Signal ReadWav16(const std::string& path);
bool WriteWav16(const std::string& path, const Signal& s);

// Whole-signal SNR in dB of `decoded` against `original` (first n values).
double SnrDb(const int16_t* original, const int16_t* decoded, size_t n);

}  // namespace nuv::bench

#endif  // NUV_BENCH_ADPCM_SIGNALS_H

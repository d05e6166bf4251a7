#pragma once
// The preparation steps, each a pure function of its input: resampling,
// channel count, silence trimming, level and the final 16-bit quantisation.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "nuv/prep/audio.h"

namespace nuv::prep {

// libsoxr at its high-quality setting (SOXR_HQ) unless `veryHigh` (SOXR_VHQ).
// The same rate gives the input back unchanged.
Audio Resample(const Audio& in, std::uint32_t rate, bool veryHigh = false);

// Mono to stereo copies the channel; more channels than asked for are
// averaged: all of them into mono, or even-numbered into the left and
// odd-numbered into the right (WAV order: L, C, Ls into left; R, LFE, Rs
// into right).
Audio Remix(const Audio& in, std::uint32_t channels);

struct TrimResult {
  Audio audio;
  std::size_t leadingFrames = 0;   // frames removed at the start
  std::size_t trailingFrames = 0;  // frames removed at the end
  bool allSilent = false;          // nothing above the threshold: left whole
};

// Cuts what lies before the first and after the last sample louder than
// `thresholdDbfs` (any channel, sample peak), keeping `padMs` of the cut
// part on each side where the input has it.
TrimResult TrimSilence(const Audio& in, double thresholdDbfs, double padMs);

// Level of one file, as the gain step needs it.
struct Level {
  double loudnessLufs = 0;     // EBU R128 integrated; nullopt-like when !hasLoudness
  bool hasLoudness = false;    // false for a file too short or too quiet to gate
  double peakDbfs = -1e9;      // sample peak, dBFS (1.0 = 0 dBFS)
  double truePeakDbtp = -1e9;  // true peak, dBTP (EBU R128 / ITU-R BS.1770)
};

Level MeasureLevel(const Audio& in);

// The integrated loudness of several files taken as one programme (EBU R128
// over all their blocks), or nullopt when none of them can be measured.
std::optional<double> MeasureSetLoudness(std::span<const Audio* const> files);

// Full scale of the 16-bit output, as a float sample.
inline constexpr double kFullScale = 32767.0 / 32768.0;

// No gain, however quiet the file, passes this: what lies 60 dB under a
// target is noise or silence, not a prompt to bring up.
inline constexpr double kMaxGainDb = 60.0;

// The largest magnitude a float sample is taken at: 2^32, past the scale
// of every integer width a float file is written at by mistake (+193 dBFS).
// Beyond it a value is a broken file's, and the resampler's ringing could
// take it past the largest float.
inline constexpr float kMaxSampleMagnitude = 4294967296.0f;

// Whether `v` is a sample value: a number within kMaxSampleMagnitude.
constexpr bool IsSampleValue(float v) {
  return v >= -kMaxSampleMagnitude && v <= kMaxSampleMagnitude;
}

// Replaces what is no sample value: NaN by silence, an infinity or a value
// past kMaxSampleMagnitude by full scale of its sign. Returns how many
// values were replaced.
std::uint64_t ReplaceInvalid(std::span<float> samples);

// The largest magnitude among `samples` (0 for none).
float SamplePeak(std::span<const float> samples);

// The gain a file gets, and what it cost.
struct GainResult {
  double requestedDb = 0;       // what the target asked for
  double appliedDb = 0;         // what was applied: lower when it would clip
  std::uint64_t wouldClip = 0;  // samples past full scale at requestedDb
};

// How much gain `in` can take before a sample passes full scale, in dB.
double Headroom(const Audio& in);

// Multiplies by `gainDb`, or by less when that would push a sample past full
// scale: never clips, and counts the samples the requested gain would have
// clipped. `ceilingDb` caps the applied gain (one gain over a set is capped
// by its loudest file's headroom). The applied gain never goes below
// -kMaxGainDb: what is still past full scale then is clamped when
// quantised.
GainResult ApplyGain(Audio& audio, double gainDb, double ceilingDb = 1e9);

// Quantises to signed 16 bits. Values that are already exact 16-bit steps
// (a 16-bit input nothing changed) are taken as they are; otherwise TPDF
// dither of one step peak to peak is added from a fixed-seed generator, so
// the same input gives the same bytes every time. Values past full scale are
// clamped and counted in `clamped`.
std::vector<std::int16_t> QuantizeTo16(const Audio& in, std::uint64_t* clamped = nullptr,
                                       bool* dithered = nullptr);

}  // namespace nuv::prep

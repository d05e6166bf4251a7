#pragma once
// From a decoded input to the container that ships: the steps in their
// order (rate, channels, silence, level, 16 bits, codec width), the profiles
// that name a usual set of them, and what each file's preparation found.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "nuv/prep/audio.h"
#include "nuv/prep/codec.h"
#include "nuv/prep/read.h"
#include "nuv/prep/steps.h"
#include "nuv/prep/width.h"

namespace nuv::prep {

enum class LevelKind : std::uint8_t { kNone, kLoudness, kPeak };

inline constexpr double kDefaultTrimDbfs = -50.0;

struct Options {
  std::optional<std::uint32_t> rate;
  std::optional<std::uint32_t> channels;  // 1 or 2
  std::optional<double> trimDbfs;         // trim silence below this level
  double padMs = 0;
  LevelKind level = LevelKind::kNone;
  double levelTarget = 0;  // LUFS or dBFS
  bool levelOverSet = false;
  bool veryHighQuality = false;  // SOXR_VHQ instead of SOXR_HQ
  std::optional<int> mode;       // a fixed codec mode; default 0
  WidthTarget width;             // a target instead of a fixed mode
  // Decode a fixed mode's container again to measure its round trip (a
  // width target always does).
  bool measureFidelity = true;

  // Whether anything asks for more than decoding and encoding as they are.
  bool changesAudio() const { return rate || channels || trimDbfs || level != LevelKind::kNone; }
  bool any() const { return changesAudio() || mode || width.snrDb || width.maxBytes; }
};

struct Profile {
  std::string_view name;
  std::string_view summary;
  std::uint32_t rate;
  std::uint32_t channels;
  double trimDbfs;
  double padMs;
  LevelKind level;
  double levelTarget;
  bool levelOverSet;
  int mode;
};

inline constexpr std::array<Profile, 1> kProfiles = {{
    {"telephony", "8000 Hz, mono, silence trimmed with 100 ms pads, -20 LUFS over the set, mode 0",
     8000, 1, kDefaultTrimDbfs, 100, LevelKind::kLoudness, -20, true, 0},
}};

const Profile* FindProfile(std::string_view name);

// A profile's settings under the options given beside it: what the user
// spelt out wins.
Options ApplyProfile(const Profile& profile, const Options& given);

enum class Warning : std::uint8_t {
  kRateModulo,          // the container stores the rate modulo 65536
  kClipping,            // the level asked for would clip: gain reduced
  kInputClipped,        // the input itself passed full scale: clamped
  kLoudnessUnmeasured,  // too short or too quiet for EBU R128: no gain
  kAllSilent,           // nothing above the trim threshold: not trimmed
  kSnrTargetMissed,     // no width met --target-snr
  kSizeTargetMissed,    // no width fits --max-bytes
  kChannelsReduced,     // more than two channels, averaged down
  kInvalidSamples,      // NaN, infinite or past 2^32 in the input: replaced
  kGainLimited,         // the level asked for needed more than kMaxGainDb
  kSetOverFullScale,    // a set's level measured over an input past full scale
  kResamplingClipped,   // resampling took a sample past full scale: clamped
};

std::string_view WarningCode(Warning warning);

// A file after the steps that come before the level, measured.
struct Shaped {
  Audio audio;
  std::uint32_t inputChannels = 0;
  double secondsBefore = 0;  // at the input
  double secondsAfter = 0;   // after trimming
  Level level;
  std::uint64_t invalidSamples = 0;  // no sample values in the input, replaced
  float inputPeak = 0;               // the input's largest magnitude
  bool resampled = false;
  std::vector<Warning> warnings;
};

// `sourceChannels`: the input's own count, when `input` was read with
// ReadShaped and holds fewer already (0: input.channels).
// Values that are no samples (NaN, infinities) are replaced first
// (ReplaceInvalid), counted and warned of.
Shaped Shape(const Audio& input, const Options& options, std::uint32_t sourceChannels = 0);
// The same for what ReadShaped read, with what the reader found in the
// input (its invalid samples, its peak).
Shaped Shape(const ReadResult& read, const Options& options);

// Reads a file with its rate and channel steps made on the way in: the
// channels averaged down before the resampler sees them, so that only the
// output rate's audio is ever held whole. Shape then finds nothing left to
// do for either; the result is what Shape would make of the whole file.
ReadResult ReadShaped(const std::string& path, const Options& options);

// The gain of a file: its own for a per-file level, the set's otherwise.
// Every gain is finite and within kMaxGainDb.
struct GainPlan {
  std::optional<double> gainDb;  // nullopt: no level step, or unmeasurable
  double ceilingDb = 1e9;        // set: the loudest file's headroom
  // What the target asked for, when that was past kMaxGainDb and gainDb
  // holds the bound instead.
  std::optional<double> wantedDb;
  // Set: the highest input peak past full scale (dBFS) among the files
  // the set's level was measured over, which then decides the gain.
  std::optional<double> overPeakDbfs;
};

GainPlan PlanFileGain(const Shaped& file, const Options& options);
// One gain for every file of a set, capped so that none of them clips.
GainPlan PlanSetGain(std::span<const Shaped* const> files, const Options& options);

struct Prepared {
  std::vector<std::int16_t> samples;  // what was encoded
  std::uint32_t rate = 0;
  std::uint32_t channels = 0;
  GainResult gain;
  bool gainApplied = false;
  std::uint64_t clipped = 0;              // samples the requested level would have clipped
  bool dithered = false;                  // false: the values were exact 16-bit steps already
  WidthChoice width;                      // the container, its mode and round-trip fidelity
  std::uint64_t invalidSamples = 0;       // no sample values, replaced
  std::uint64_t resamplingClipped = 0;    // clamped after resampling a file within full scale
  std::optional<double> gainWantedDb;     // past kMaxGainDb: what the target asked for
  std::optional<double> setOverPeakDbfs;  // the set's input past full scale
  std::vector<Warning> warnings;
};

// Applies the gain, quantises to 16 bits and encodes. `codec` must be loaded.
Prepared Finish(Shaped shaped, const GainPlan& plan, const Options& options, const Codec& codec);

}  // namespace nuv::prep

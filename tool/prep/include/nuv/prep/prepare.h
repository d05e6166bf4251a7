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
#include "nuv/prep/condition.h"
#include "nuv/prep/limiter.h"
#include "nuv/prep/read.h"
#include "nuv/prep/speech_level.h"
#include "nuv/prep/steps.h"
#include "nuv/prep/width.h"

namespace nuv::prep {

// The level a file is brought to: EBU R128 integrated loudness (LUFS), the
// sample peak (dBFS), or the active speech level of ITU-T P.56 (dBov).
enum class LevelKind : std::uint8_t { kNone, kLoudness, kPeak, kSpeech };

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
  bool removeDc = false;         // each channel's mean taken out
  std::optional<Band> band;      // the band kept, at the output rate
  std::optional<double> fadeMs;  // fades at both ends, after trimming
  // A true-peak ceiling (dBTP): a look-ahead limiter keeps every file under
  // it; with a per-file level, the gain is raised again by what the limiter
  // took, so that the level is reached.
  std::optional<double> limitDbtp;
  std::optional<int> mode;  // a fixed codec mode; default 0
  WidthTarget width;        // a target instead of a fixed mode
  // The encoder's decision delay (nuv_options.decision_delay); 0 codes as
  // NuvAudio.dll does.
  std::uint32_t decisionDelay = 0;
  // Decode a fixed mode's container again to measure its round trip (a
  // width target always does).
  bool measureFidelity = true;

  // Whether anything asks for more than decoding and encoding as they are.
  bool changesAudio() const {
    return rate || channels || trimDbfs || level != LevelKind::kNone || removeDc || band ||
           fadeMs.value_or(0) > 0 || limitDbtp;
  }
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
  Band band;
  bool removeDc;
  double fadeMs;
  double limitDbtp;
};

// Telephony: the line's band (300-3400 Hz, so nothing is spent on what the
// network cuts away), no DC, silence trimmed with 100 ms pads and 5 ms
// fades at the cut edges (a prompt starting mid-waveform clicks), and every
// prompt at -20 LUFS under a -1 dBTP ceiling.
inline constexpr std::array<Profile, 1> kProfiles = {{
    {"telephony",
     "8000 Hz, mono, 300-3400 Hz, DC removed, silence trimmed with 100 ms pads and 5 ms fades, "
     "every prompt at -20 LUFS under -1 dBTP, mode 0",
     8000, 1, kDefaultTrimDbfs, 100, LevelKind::kLoudness, -20, false, 0, Band{300, 3400}, true, 5,
     -1},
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
  kBandUnfit,           // the band does not fit under the output rate: not applied
  kGainBounded,         // the level asked for needs more gain than kMaxGainDb
  kInvalidSamples,      // NaN, infinite or past 2^32 in the input: replaced
  kSetOverFullScale,    // a set's level measured over an input past full scale
  kResamplingClipped,   // resampling took a sample past full scale: clamped
  kMarkersMoved,        // loops or cues fell in trimmed silence: moved to the audio kept or dropped
};

std::string_view WarningCode(Warning warning);

// A file after the steps that come before the level, measured.
struct Shaped {
  Audio audio;
  std::uint32_t inputChannels = 0;
  double secondsBefore = 0;  // at the input
  double secondsAfter = 0;   // after trimming
  // Frames the trim cut at each end, at the output rate (0 without trimming).
  std::uint64_t trimLeading = 0, trimTrailing = 0;
  Level level;
  std::optional<SpeechLevel> speech;  // measured for a speech-level target
  std::uint64_t invalidSamples = 0;   // no sample values in the input, replaced
  float inputPeak = 0;                // the input's largest magnitude
  bool resampled = false;
  // The master's loops and cues at the output's rate, in the audio kept.
  Markers markers;
  std::uint64_t markersMoved = 0;  // clamped into the audio kept, or dropped with it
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
// `bytes`, when given, gets the file's bytes (see StreamAudioFile).
ReadResult ReadShaped(const std::string& path, const Options& options, const ByteSink& bytes = {});

// The gain of a file: its own for a per-file level, the set's otherwise.
// A planned gain is finite; the level step bounds it to kMaxGainDb.
struct GainPlan {
  std::optional<double> gainDb;  // nullopt: no level step, or unmeasurable
  double ceilingDb = 1e9;        // set: the loudest file's headroom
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
  LimitResult limit;                                // what the true-peak limiter took
  Level levelBefore;                                // the shaped file, before the gain
  Level levelAfter;                                 // what was quantised
  std::optional<double> speechBefore, speechAfter;  // active speech level, dBov
  std::optional<double> decodedTruePeakDbtp;        // of the container, with --limit
  std::uint64_t clipped = 0;              // samples the requested level would have clipped
  bool dithered = false;                  // false: the values were exact 16-bit steps already
  WidthChoice width;                      // the container, its mode and round-trip fidelity
  std::uint64_t invalidSamples = 0;       // no sample values, replaced
  std::uint64_t resamplingClipped = 0;    // clamped after resampling a file within full scale
  std::optional<double> setOverPeakDbfs;  // the set's input past full scale
  Markers markers;                        // the shaped file's, as they are
  std::uint64_t markersMoved = 0;
  std::vector<Warning> warnings;
};

// Applies the gain, quantises to 16 bits and encodes. `codec` must be loaded.
Prepared Finish(Shaped shaped, const GainPlan& plan, const Options& options, const Codec& codec);

}  // namespace nuv::prep

#pragma once
// True peak, and a look-ahead limiter that keeps it under a ceiling, so
// that a loudness target can be reached without clipping.

#include <cstdint>
#include <functional>
#include <optional>

#include "nuv/prep/audio.h"

namespace nuv::prep {

// The true peak of `audio` in dBTP, as EBU R128 / ITU-R BS.1770 define it
// (libebur128's oversampled peak, the largest over the channels); -inf dB
// is returned as a very low finite number (-1e9) for silence.
double TruePeakDbtp(const Audio& audio);

struct LimitResult {
  double maxReductionDb = 0;        // the deepest gain reduction, >= 0
  std::uint64_t framesReduced = 0;  // frames whose gain was below 1
};

// Look-ahead and release of the limiter: the gain starts to fall this long
// before a peak and recovers over about the release time after it.
inline constexpr double kLimiterLookaheadMs = 5.0;
inline constexpr double kLimiterReleaseMs = 80.0;

// Brings the true peak of `audio` to at most `ceilingDbtp` without clipping:
// the gain needed at each frame (from peaks found between the samples by
// 8-times oversampling) is taken ahead by the look-ahead window, released
// smoothly, and applied to every channel alike. Audio under the ceiling is
// returned unchanged.
LimitResult LimitTruePeak(Audio& audio, double ceilingDbtp);

// A level reached under a true-peak ceiling: the gain applied in all, what
// the limiter took, and the level and true peak after both.
struct Levelled {
  double gainDb = 0;
  LimitResult limit;
  double levelDb = 0;  // in the measure's own unit (LUFS, dBov)
  double truePeakDbtp = 0;
};

// A level measure in dB, nullopt for audio it cannot measure (too short or
// too quiet).
using LevelMeasure = std::function<std::optional<double>(const Audio&)>;

// Gains `audio` to `target` by `measure` and limits it to `ceilingDbtp`;
// since limiting lowers the level a little, the gain is raised again until
// the level lies within 0.05 dB of the target or stops moving. nullopt, and
// `audio` unchanged, when the measure cannot measure it. The gain never
// passes `maxGainDb`.
std::optional<Levelled> ReachLevel(Audio& audio, double target, double ceilingDbtp,
                                   double maxGainDb, const LevelMeasure& measure);

}  // namespace nuv::prep

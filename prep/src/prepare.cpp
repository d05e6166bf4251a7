/*
 * Takes audio through its preparation for the codec: channels, rate, trimming, level, 16-bit
 * samples and a trial encoding. A profile, where used, fills the options first; shaping then does
 * everything up to measuring the level, a gain is planned for one file or for a whole set, and the
 * last stage applies it, quantizes and runs the codec. Each stage needs the same options, because
 * the level is measured only when one is asked for and the planners rely on it.
 */
#include "nuv/prep/prepare.h"

#include <algorithm>
#include <cmath>

namespace nuv::prep {
namespace {

// The lowest rate that draws kRateModulo: 65535 passes without it, 65536 does not.
constexpr std::uint32_t kContainerRateLimit = 65536;

}  // namespace

// Returns a pointer into kProfiles, or null when no name matches exactly. The loop variable is a
// reference, so the address stays good after the loop.
const Profile* FindProfile(std::string_view name) {
  for (const Profile& profile : kProfiles)
    if (profile.name == name) return &profile;
  return nullptr;
}

Options ApplyProfile(const Profile& profile, const Options& given) {
  Options options = given;
  if (!options.rate) options.rate = profile.rate;
  if (!options.channels) options.channels = profile.channels;
  // Threshold and padding travel together: a padMs given without trimDbfs is replaced by the
  // profile's.
  if (!options.trimDbfs) {
    options.trimDbfs = profile.trimDbfs;
    options.padMs = profile.padMs;
  }
  // kNone counts as not given, and the target and the set flag then come from the profile along
  // with the kind.
  if (options.level == LevelKind::kNone) {
    options.level = profile.level;
    options.levelTarget = profile.levelTarget;
    options.levelOverSet = profile.levelOverSet;
  }
  // With a width target Finish lets ChooseWidth pick the mode, so the profile's mode is not filled
  // in.
  if (!options.mode && !options.width.snrDb && !options.width.maxBytes) options.mode = profile.mode;
  return options;
}

std::string_view WarningCode(Warning warning) {
  switch (warning) {
    case Warning::kRateModulo: return "rate-modulo";
    case Warning::kClipping: return "clipping";
    case Warning::kInputClipped: return "input-clipped";
    case Warning::kLoudnessUnmeasured: return "loudness-unmeasured";
    case Warning::kAllSilent: return "all-silent";
    case Warning::kSnrTargetMissed: return "snr-target-missed";
    case Warning::kSizeTargetMissed: return "size-target-missed";
    case Warning::kChannelsReduced: return "channels-reduced";
  }
  return "unknown";
}

Shaped Shape(const Audio& input, const Options& options) {
  Shaped shaped;
  shaped.inputChannels = input.channels;
  shaped.secondsBefore = input.seconds();

  // The container holds one or two channels: more are averaged down to
  // stereo, unless mono is asked for.
  std::uint32_t channels = options.channels.value_or(input.channels);
  if (channels > 2) channels = 2;
  // Judged on the input: six channels made mono warn too, stereo made mono does not.
  if (input.channels > 2) shaped.warnings.push_back(Warning::kChannelsReduced);
  const std::uint32_t rate = options.rate.value_or(input.rate);

  // Averaging and resampling are both linear, so their order changes no
  // more than rounding: fewer channels are made before the resampler, which
  // then has less to do, and more after it.
  Audio audio;
  if (channels < input.channels) {
    audio = Resample(Remix(input, channels), rate, options.veryHighQuality);
  } else {
    audio = Remix(Resample(input, rate, options.veryHighQuality), channels);
  }

  if (options.trimDbfs) {
    TrimResult trimmed = TrimSilence(audio, *options.trimDbfs, options.padMs);
    if (trimmed.allSilent) shaped.warnings.push_back(Warning::kAllSilent);
    audio = std::move(trimmed.audio);
  }
  shaped.secondsAfter = audio.seconds();
  // Measured after remixing, resampling and trimming, on the very samples the gain will scale.
  if (options.level != LevelKind::kNone) shaped.level = MeasureLevel(audio);
  shaped.audio = std::move(audio);
  return shaped;
}

GainPlan PlanFileGain(const Shaped& file, const Options& options) {
  GainPlan plan;
  if (options.level == LevelKind::kLoudness) {
    if (file.level.hasLoudness) plan.gainDb = options.levelTarget - file.level.loudnessLufs;
  } else if (options.level == LevelKind::kPeak) {
    // Without a usable peak the gain stays unset. A target of -1 and a peak of -7.5 dBFS give 6.5
    // dB.
    if (file.level.peakDbfs > -1e8) plan.gainDb = options.levelTarget - file.level.peakDbfs;
  }
  return plan;
}

GainPlan PlanSetGain(std::span<const Shaped* const> files, const Options& options) {
  GainPlan plan;
  if (options.level == LevelKind::kLoudness) {
    std::vector<const Audio*> audio;
    for (const Shaped* file : files) audio.push_back(&file->audio);
    if (const std::optional<double> lufs = MeasureSetLoudness(audio))
      plan.gainDb = options.levelTarget - *lufs;
  } else if (options.level == LevelKind::kPeak) {
    // Starts below the -1e8 test, so an empty set plans no gain.
    double peak = -1e9;
    for (const Shaped* file : files) peak = std::max(peak, file->level.peakDbfs);
    if (peak > -1e8) plan.gainDb = options.levelTarget - peak;
  }
  // One gain keeps the files' relative levels only if no file gets less:
  // the set's gain stops at the headroom of its loudest peak.
  for (const Shaped* file : files) plan.ceilingDb = std::min(plan.ceilingDb, Headroom(file->audio));
  return plan;
}

Prepared Finish(Shaped shaped, const GainPlan& plan, const Options& options, const Codec& codec) {
  Prepared prepared;
  prepared.warnings = std::move(shaped.warnings);
  Audio& audio = shaped.audio;
  prepared.rate = audio.rate;
  prepared.channels = audio.channels;
  if (options.level != LevelKind::kNone) {
    if (plan.gainDb) {
      prepared.gain = ApplyGain(audio, *plan.gainDb, plan.ceilingDb);
      prepared.gainApplied = true;
      prepared.clipped = prepared.gain.wouldClip;
      // Warns only if the gain was held back by more than rounding: 7 dB asked and 3 applied does
      // when wouldClip is above zero, 7 and 7 does not.
      if (prepared.gain.appliedDb < prepared.gain.requestedDb - 1e-9 && prepared.clipped > 0)
        prepared.warnings.push_back(Warning::kClipping);
    } else {
      prepared.warnings.push_back(Warning::kLoudnessUnmeasured);
    }
  }
  // Counted apart from gain.wouldClip, so that kInputClipped depends only on what the quantizer
  // clamped.
  std::uint64_t clamped = 0;
  prepared.samples = QuantizeTo16(audio, &clamped, &prepared.dithered);
  if (clamped > 0) {
    prepared.clipped += clamped;
    prepared.warnings.push_back(Warning::kInputClipped);
  }
  if (prepared.rate >= kContainerRateLimit) prepared.warnings.push_back(Warning::kRateModulo);

  // Captures prepared by reference, so its samples, rate and channels must be final before the
  // first call.
  const auto roundTrip = [&](int mode) {
    return codec.RoundTrip(prepared.samples, prepared.channels, prepared.rate, mode);
  };
  if (options.width.snrDb || options.width.maxBytes) {
    prepared.width = ChooseWidth(options.width, roundTrip);
    if (!prepared.width.snrMet) prepared.warnings.push_back(Warning::kSnrTargetMissed);
    if (!prepared.width.bytesMet) prepared.warnings.push_back(Warning::kSizeTargetMissed);
  } else {
    prepared.width.trial = roundTrip(options.mode.value_or(0));
    prepared.width.trials = 1;
  }
  return prepared;
}

}  // namespace nuv::prep

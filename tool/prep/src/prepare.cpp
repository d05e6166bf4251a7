#include "nuv/prep/prepare.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <string>

#include "nuv/prep/resample.h"

namespace nuv::prep {
namespace {

constexpr std::uint32_t kContainerRateLimit = 65536;

// The container holds one or two channels: more are averaged down to
// stereo, unless mono is asked for.
std::uint32_t OutputChannels(std::uint32_t input, const Options& options) {
  return std::min<std::uint32_t>(options.channels.value_or(input), 2);
}

}  // namespace

ReadResult ReadShaped(const std::string& path, const Options& options) {
  std::uint32_t channels = 0;
  std::uint32_t sourceChannels = 0;
  std::optional<Resampler> resampler;
  Audio piece;
  std::vector<float> samples;
  // A rate the resampler does not serve stops the reading before the
  // first piece.
  struct Refused {
    SourceInfo source;
    std::string why;
  };
  ReadResult result;
  try {
    result = StreamAudioFile(
        path,
        [&](const SourceInfo& source) {
          sourceChannels = source.channels;
          channels = std::min(OutputChannels(source.channels, options), source.channels);
          try {
            resampler.emplace(source.rate, options.rate.value_or(source.rate), channels,
                              options.veryHighQuality);
          } catch (const std::exception& e) {
            throw Refused{source, e.what()};
          }
          piece.rate = source.rate;
          piece.channels = source.channels;
        },
        [&](const float* frames, std::size_t count) {
          if (channels == sourceChannels) {
            resampler->Process(frames, count, samples);
            return;
          }
          piece.samples.assign(frames, frames + count * sourceChannels);
          const Audio fewer = Remix(piece, channels);
          resampler->Process(fewer.samples.data(), fewer.frames(), samples);
        });
  } catch (const Refused& refused) {
    result = ReadResult{};
    result.status = ReadStatus::kCannotResample;
    result.detail = refused.why;
    result.source = refused.source;
    return result;
  }
  if (resampler) resampler->Finish(samples);
  result.audio.rate = options.rate.value_or(result.source.rate);
  result.audio.channels = channels;
  result.audio.samples = std::move(samples);
  // Mono asked to be stereo is copied after the resampler, which then had
  // half the work.
  const std::uint32_t wanted = OutputChannels(result.source.channels, options);
  if (result.ok() && wanted > channels) result.audio = Remix(result.audio, wanted);
  return result;
}

const Profile* FindProfile(std::string_view name) {
  for (const Profile& profile : kProfiles)
    if (profile.name == name) return &profile;
  return nullptr;
}

Options ApplyProfile(const Profile& profile, const Options& given) {
  Options options = given;
  if (!options.rate) options.rate = profile.rate;
  if (!options.channels) options.channels = profile.channels;
  if (!options.trimDbfs) {
    options.trimDbfs = profile.trimDbfs;
    options.padMs = profile.padMs;
  }
  if (options.level == LevelKind::kNone) {
    options.level = profile.level;
    options.levelTarget = profile.levelTarget;
    options.levelOverSet = profile.levelOverSet;
  }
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
    case Warning::kInvalidSamples: return "invalid-samples";
    case Warning::kGainLimited: return "gain-limited";
    case Warning::kSetOverFullScale: return "set-over-full-scale";
    case Warning::kResamplingClipped: return "resampling-clipped";
  }
  return "unknown";
}

namespace {

Shaped ShapeChecked(const Audio& input, const Options& options, std::uint32_t sourceChannels,
                    std::uint64_t invalidSamples, float inputPeak) {
  Shaped shaped;
  shaped.invalidSamples = invalidSamples;
  shaped.inputPeak = inputPeak;
  if (invalidSamples > 0) shaped.warnings.push_back(Warning::kInvalidSamples);
  shaped.inputChannels = sourceChannels ? sourceChannels : input.channels;
  shaped.secondsBefore = input.seconds();
  if (shaped.inputChannels > 2) shaped.warnings.push_back(Warning::kChannelsReduced);
  const std::uint32_t channels = OutputChannels(input.channels, options);
  const std::uint32_t rate = options.rate.value_or(input.rate);
  shaped.resampled = rate != input.rate;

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
  if (options.level != LevelKind::kNone) shaped.level = MeasureLevel(audio);
  shaped.audio = std::move(audio);
  return shaped;
}

}  // namespace

Shaped Shape(const Audio& input, const Options& options, std::uint32_t sourceChannels) {
  bool valid = true;
  for (const float v : input.samples) valid = valid && IsSampleValue(v);
  if (valid) return ShapeChecked(input, options, sourceChannels, 0, SamplePeak(input.samples));
  Audio replaced = input;
  const std::uint64_t invalid = ReplaceInvalid(replaced.samples);
  return ShapeChecked(replaced, options, sourceChannels, invalid, SamplePeak(replaced.samples));
}

Shaped Shape(const ReadResult& read, const Options& options) {
  // ReadShaped made the rate and channels already; what it read had its
  // invalid values replaced on the way in.
  Shaped shaped = ShapeChecked(read.audio, options, read.source.channels,
                               read.source.invalidSamples, read.source.peak);
  shaped.resampled = read.source.rate != read.audio.rate;
  return shaped;
}

namespace {

// A sample peak this far below full scale is taken as silence, as the
// loudness meter's gate takes a quiet file: a file of denormals has no
// level to bring up.
constexpr double kQuietestPeakDbfs = -kMaxGainDb;

void SetGain(GainPlan& plan, double wantedDb) {
  if (!std::isfinite(wantedDb)) return;
  plan.gainDb = std::clamp(wantedDb, -kMaxGainDb, kMaxGainDb);
  if (*plan.gainDb != wantedDb) plan.wantedDb = wantedDb;
}

}  // namespace

GainPlan PlanFileGain(const Shaped& file, const Options& options) {
  GainPlan plan;
  if (options.level == LevelKind::kLoudness) {
    if (file.level.hasLoudness) SetGain(plan, options.levelTarget - file.level.loudnessLufs);
  } else if (options.level == LevelKind::kPeak) {
    if (file.level.peakDbfs >= kQuietestPeakDbfs)
      SetGain(plan, options.levelTarget - file.level.peakDbfs);
  }
  return plan;
}

GainPlan PlanSetGain(std::span<const Shaped* const> files, const Options& options) {
  GainPlan plan;
  if (options.level == LevelKind::kLoudness) {
    std::vector<const Audio*> audio;
    for (const Shaped* file : files) audio.push_back(&file->audio);
    if (const std::optional<double> lufs = MeasureSetLoudness(audio))
      SetGain(plan, options.levelTarget - *lufs);
  } else if (options.level == LevelKind::kPeak) {
    double peak = -1e9;
    for (const Shaped* file : files) peak = std::max(peak, file->level.peakDbfs);
    if (peak >= kQuietestPeakDbfs) SetGain(plan, options.levelTarget - peak);
  }
  if (!plan.gainDb) return plan;
  // One gain keeps the files' relative levels only if no file gets less:
  // the set's gain stops at the headroom of its loudest peak.
  for (const Shaped* file : files) plan.ceilingDb = std::min(plan.ceilingDb, Headroom(file->audio));
  // An input past full scale (a float file above 0 dBFS, or one written at
  // integer scale) then sets every file's gain: each of them is told.
  for (const Shaped* file : files) {
    if (file->inputPeak <= 1.0f) continue;
    const double db = 20.0 * std::log10(static_cast<double>(file->inputPeak));
    plan.overPeakDbfs = std::max(plan.overPeakDbfs.value_or(db), db);
  }
  return plan;
}

Prepared Finish(Shaped shaped, const GainPlan& plan, const Options& options, const Codec& codec) {
  Prepared prepared;
  prepared.warnings = std::move(shaped.warnings);
  Audio& audio = shaped.audio;
  prepared.rate = audio.rate;
  prepared.channels = audio.channels;
  prepared.invalidSamples = shaped.invalidSamples;
  if (options.level != LevelKind::kNone) {
    if (plan.wantedDb) {
      prepared.gainWantedDb = plan.wantedDb;
      prepared.warnings.push_back(Warning::kGainLimited);
    }
    if (plan.overPeakDbfs) {
      prepared.setOverPeakDbfs = plan.overPeakDbfs;
      prepared.warnings.push_back(Warning::kSetOverFullScale);
    }
    if (plan.gainDb) {
      prepared.gain = ApplyGain(audio, *plan.gainDb, plan.ceilingDb);
      prepared.gainApplied = true;
      prepared.clipped = prepared.gain.wouldClip;
      if (prepared.gain.appliedDb < prepared.gain.requestedDb - 1e-9 && prepared.clipped > 0)
        prepared.warnings.push_back(Warning::kClipping);
    } else {
      prepared.warnings.push_back(Warning::kLoudnessUnmeasured);
    }
  }
  std::uint64_t clamped = 0;
  prepared.samples = QuantizeTo16(audio, &clamped, &prepared.dithered);
  if (clamped > 0) {
    prepared.clipped += clamped;
    // An input within full scale that passes it now was taken there by the
    // resampler's ringing (a level step would have made room): that is no
    // fault of the input.
    if (shaped.resampled && shaped.inputPeak <= 1.0f) {
      prepared.resamplingClipped = clamped;
      prepared.warnings.push_back(Warning::kResamplingClipped);
    } else {
      prepared.warnings.push_back(Warning::kInputClipped);
    }
  }
  if (prepared.rate >= kContainerRateLimit) prepared.warnings.push_back(Warning::kRateModulo);

  const auto roundTrip = [&](int mode) {
    return codec.RoundTrip(prepared.samples, prepared.channels, prepared.rate, mode);
  };
  if (options.width.snrDb || options.width.maxBytes) {
    prepared.width = ChooseWidth(options.width, roundTrip);
    if (!prepared.width.snrMet) prepared.warnings.push_back(Warning::kSnrTargetMissed);
    if (!prepared.width.bytesMet) prepared.warnings.push_back(Warning::kSizeTargetMissed);
  } else {
    const int mode = options.mode.value_or(0);
    if (options.measureFidelity) {
      prepared.width.trial = roundTrip(mode);
    } else if (auto container =
                   codec.Encode(prepared.samples, prepared.channels, prepared.rate, mode)) {
      prepared.width.trial = Trial{mode, std::move(*container), {}, false};
    }
    prepared.width.trials = 1;
  }
  return prepared;
}

}  // namespace nuv::prep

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

ReadResult ReadShaped(const std::string& path, const Options& options, const ByteSink& bytes) {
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
          const std::uint32_t to = options.rate.value_or(source.rate);
          if (source.rate != to && !ResamplerServes(source.rate, to))
            throw Refused{source, ResampleRefusal(source.rate, to)};
          try {
            resampler.emplace(source.rate, to, channels, options.veryHighQuality);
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
        },
        bytes);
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
    // --set beside a profile keeps its meaning: one gain over the set.
    options.levelOverSet = given.levelOverSet || profile.levelOverSet;
  }
  if (!options.band) options.band = profile.band;
  options.removeDc = given.removeDc || profile.removeDc;
  if (!options.fadeMs) options.fadeMs = profile.fadeMs;
  if (!options.limitDbtp) options.limitDbtp = profile.limitDbtp;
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
    case Warning::kBandUnfit: return "band-unfit";
    case Warning::kGainBounded: return "gain-bounded";
    case Warning::kInvalidSamples: return "invalid-samples";
    case Warning::kSetOverFullScale: return "set-over-full-scale";
    case Warning::kResamplingClipped: return "resampling-clipped";
    case Warning::kMarkersMoved: return "markers-moved";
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

  // Conditioning comes before trimming, so that the trim threshold judges
  // what will be heard; the fades come after it, at the edges it cut.
  if (options.removeDc) RemoveDc(audio);
  if (options.band) {
    if (BandFits(*options.band, audio.rate)) {
      BandLimit(audio, *options.band);
    } else {
      shaped.warnings.push_back(Warning::kBandUnfit);
    }
  }
  if (options.trimDbfs) {
    TrimResult trimmed = TrimSilence(audio, *options.trimDbfs, options.padMs);
    if (trimmed.allSilent) shaped.warnings.push_back(Warning::kAllSilent);
    shaped.trimLeading = trimmed.leadingFrames;
    shaped.trimTrailing = trimmed.trailingFrames;
    audio = std::move(trimmed.audio);
  }
  if (options.fadeMs) Fade(audio, *options.fadeMs);
  shaped.secondsAfter = audio.seconds();
  if (options.level != LevelKind::kNone || options.limitDbtp) shaped.level = MeasureLevel(audio);
  if (options.level == LevelKind::kSpeech) shaped.speech = MeasureSpeechLevel(audio);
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
  // Markers follow the audio: counted at the output rate, from the first
  // frame the trim kept.
  shaped.markers = MapMarkers(read.markers.markers, read.source.rate, read.audio.rate,
                              shaped.trimLeading, shaped.audio.frames(), &shaped.markersMoved);
  if (shaped.markersMoved > 0) shaped.warnings.push_back(Warning::kMarkersMoved);
  return shaped;
}

namespace {

// A sample peak this far below full scale is taken as silence, as the
// loudness meter's gate takes a quiet file: below the step of any integer
// format a file is written in, a file of denormals has no level to bring
// up (it asked for +799 dB).
constexpr double kSilentPeakDbfs = -150.0;

// A gain is planned only when it is a number: the level step bounds it.
void SetGain(GainPlan& plan, double gainDb) {
  if (std::isfinite(gainDb)) plan.gainDb = gainDb;
}

}  // namespace

GainPlan PlanFileGain(const Shaped& file, const Options& options) {
  GainPlan plan;
  if (options.level == LevelKind::kLoudness) {
    if (file.level.hasLoudness) SetGain(plan, options.levelTarget - file.level.loudnessLufs);
  } else if (options.level == LevelKind::kPeak) {
    if (file.level.peakDbfs >= kSilentPeakDbfs)
      SetGain(plan, options.levelTarget - file.level.peakDbfs);
  } else if (options.level == LevelKind::kSpeech) {
    if (file.speech) SetGain(plan, options.levelTarget - file.speech->activeDbov);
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
    if (peak >= kSilentPeakDbfs) SetGain(plan, options.levelTarget - peak);
  } else if (options.level == LevelKind::kSpeech) {
    // The set's active level: all its energy over all its active time.
    double energy = 0, active = 0;
    for (const Shaped* file : files) {
      if (!file->speech) continue;
      const double frames = static_cast<double>(file->audio.frames());
      energy += std::pow(10.0, file->speech->longTermDbov / 10) * frames;
      active += file->speech->activity * frames;
    }
    if (energy > 0 && active > 0)
      SetGain(plan, options.levelTarget - 10 * std::log10(energy / active));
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

namespace {

// The level measure of a per-file target, for the limiter to reach it with.
LevelMeasure MeasureFor(LevelKind kind) {
  switch (kind) {
    case LevelKind::kLoudness:
      return [](const Audio& a) -> std::optional<double> {
        const Level level = MeasureLevel(a);
        if (!level.hasLoudness) return std::nullopt;
        return level.loudnessLufs;
      };
    case LevelKind::kSpeech:
      return [](const Audio& a) -> std::optional<double> {
        const std::optional<SpeechLevel> speech = MeasureSpeechLevel(a);
        if (!speech) return std::nullopt;
        return speech->activeDbov;
      };
    case LevelKind::kPeak:
    case LevelKind::kNone: break;
  }
  return {};
}

// The level step: the planned gain, bounded; for a per-file loudness or
// speech target under a ceiling, the gain that reaches the target with the
// limiter; otherwise one gain (capped so that no sample clips) and then the
// limiter, if asked for.
void ApplyLevel(Audio& audio, const GainPlan& plan, const Options& options, Prepared& prepared) {
  if (options.level == LevelKind::kNone) {
    if (options.limitDbtp) prepared.limit = LimitTruePeak(audio, *options.limitDbtp);
    return;
  }
  if (!plan.gainDb) {
    prepared.warnings.push_back(Warning::kLoudnessUnmeasured);
    if (options.limitDbtp) prepared.limit = LimitTruePeak(audio, *options.limitDbtp);
    return;
  }
  const double gainDb = std::clamp(*plan.gainDb, -kMaxGainDb, kMaxGainDb);
  if (gainDb != *plan.gainDb) prepared.warnings.push_back(Warning::kGainBounded);
  prepared.gainApplied = true;
  const LevelMeasure measure = MeasureFor(options.level);
  if (options.limitDbtp && !options.levelOverSet && measure) {
    if (const std::optional<Levelled> reached =
            ReachLevel(audio, options.levelTarget, *options.limitDbtp, kMaxGainDb, measure)) {
      prepared.gain = GainResult{*plan.gainDb, reached->gainDb, 0};
      prepared.limit = reached->limit;
      return;
    }
  }
  prepared.gain = ApplyGain(audio, gainDb, plan.ceilingDb);
  prepared.gain.requestedDb = *plan.gainDb;
  prepared.clipped = prepared.gain.wouldClip;
  if (prepared.gain.appliedDb < gainDb - 1e-9 && prepared.clipped > 0)
    prepared.warnings.push_back(Warning::kClipping);
  if (options.limitDbtp) prepared.limit = LimitTruePeak(audio, *options.limitDbtp);
}

}  // namespace

namespace {

// One pass from the shaped audio to the container, under `options`.
Prepared FinishOnce(const Shaped& shaped, Audio audio, const GainPlan& plan, const Options& options,
                    const Codec& codec) {
  Prepared prepared;
  prepared.warnings = shaped.warnings;
  prepared.rate = audio.rate;
  prepared.channels = audio.channels;
  prepared.invalidSamples = shaped.invalidSamples;
  prepared.markers = shaped.markers;
  prepared.markersMoved = shaped.markersMoved;
  if (options.level != LevelKind::kNone && plan.overPeakDbfs) {
    prepared.setOverPeakDbfs = plan.overPeakDbfs;
    prepared.warnings.push_back(Warning::kSetOverFullScale);
  }
  prepared.levelBefore = shaped.level;
  if (shaped.speech) prepared.speechBefore = shaped.speech->activeDbov;
  ApplyLevel(audio, plan, options, prepared);
  if (options.level != LevelKind::kNone || options.limitDbtp) {
    prepared.levelAfter = MeasureLevel(audio);
    if (options.level == LevelKind::kSpeech) {
      if (const auto speech = MeasureSpeechLevel(audio)) prepared.speechAfter = speech->activeDbov;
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

// The true peak of what a player decodes from the container.
std::optional<double> DecodedTruePeak(const Prepared& prepared, const Codec& codec) {
  if (!prepared.width.trial) return std::nullopt;
  const std::optional<std::vector<std::int16_t>> decoded =
      codec.Decode(prepared.width.trial->container);
  if (!decoded) return std::nullopt;
  Audio audio{prepared.rate, prepared.channels, {}};
  audio.samples.reserve(decoded->size());
  for (const std::int16_t v : *decoded) audio.samples.push_back(static_cast<float>(v / 32768.0));
  return TruePeakDbtp(audio);
}

}  // namespace

Prepared Finish(Shaped shaped, const GainPlan& plan, const Options& options, const Codec& codec) {
  if (!options.limitDbtp) return FinishOnce(shaped, std::move(shaped.audio), plan, options, codec);
  // The ceiling holds for what a player decodes, not only for what was
  // encoded: the codec's error can lift a peak by a few tenths of a dB, and
  // then the limiter runs again that much lower.
  Options attempt = options;
  for (int round = 0;; ++round) {
    Prepared prepared = FinishOnce(shaped, shaped.audio, plan, attempt, codec);
    prepared.decodedTruePeakDbtp = DecodedTruePeak(prepared, codec);
    const double over = prepared.decodedTruePeakDbtp.value_or(-1e9) - *options.limitDbtp;
    if (over <= 0 || round == 3) return prepared;
    *attempt.limitDbtp -= over + 0.02;
  }
}

}  // namespace nuv::prep

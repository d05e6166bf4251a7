/*
 * Carries one input through to the bytes written at outputFd, filling a FileReport on the way. On
 * the preparation route ShapeInput reads and shapes the file, PlanGain can weigh the shaped inputs
 * together, and FinishInput applies the gain, encodes, gathers warnings and writes.
 * WriteAsEncoderGets is the short route for a WAV file whose samples are taken as they are; both
 * routes use CodeInFormat for a standard format. Failures are told in the report, with ok false
 * and an error text. ShapedInput holds the audio between the passes, and FinishInput uses it up.
 */
#include "prepare/prepare_file.h"

#include <cerrno>
#include <cstring>
#include <memory>

#include "common/text.h"
#include "conversion/conversion.h"
#include "nuv/prep/read.h"
#include "nuv/prompts/prompt_audio.h"
#include "nuv/set/sha256.h"
#include "nuv/tool/fd.h"
#include "nuvaudio_api.h"

namespace nuv::cli {
namespace {

// The text is built from the report as it stands at the call, so the caller must have filled in
// the rates, gains, codec mode and size first. Without `prepared` the counts read as 0. The switch
// has no default: a warning without a case would keep its code and an empty text.
FileWarning DescribeWarning(prep::Warning warning, const FileReport& report,
                            const prep::Prepared* prepared, const PrepSettings& settings) {
  FileWarning w{std::string(prep::WarningCode(warning)), {}};
  switch (warning) {
    case prep::Warning::kRateModulo: w.text = RateWarningText(report.outputRate); break;
    case prep::Warning::kClipping:
      w.text = Format("%s would clip at %s: gain reduced to %s",
                      tool::Count(prepared ? prepared->gain.wouldClip : 0, "sample").c_str(),
                      Db(report.gainRequestedDb.value_or(0)).c_str(),
                      Db(report.gainDb.value_or(0)).c_str());
      break;
    case prep::Warning::kInputClipped:
      w.text = "samples past full scale in the input were clamped";
      break;
    case prep::Warning::kLoudnessUnmeasured:
      w.text = "too short or too quiet to measure its level: no gain applied";
      break;
    case prep::Warning::kAllSilent:
      w.text =
          Format("nothing above %.1f dBFS: not trimmed", settings.options.trimDbfs.value_or(0));
      break;
    case prep::Warning::kSnrTargetMissed:
      w.text = Format("no codec width reaches %.2f dB SNR%s; mode %d gives %.2f dB",
                      settings.options.width.snrDb.value_or(0),
                      settings.options.width.maxBytes ? " within --max-bytes" : "",
                      report.codecMode.value_or(0), report.snrDb.value_or(0));
      break;
    case prep::Warning::kSizeTargetMissed:
      // outputBytes is still the codec container's size when FinishInput asks for this text; the
      // size of the file written replaces it later.
      w.text = Format("no codec width fits %llu bytes; the narrowest gives %llu",
                      static_cast<unsigned long long>(settings.options.width.maxBytes.value_or(0)),
                      static_cast<unsigned long long>(report.outputBytes));
      break;
    case prep::Warning::kChannelsReduced:
      w.text = Format("%u channels averaged to %u", report.inputChannels, report.outputChannels);
      break;
    case prep::Warning::kBandUnfit:
      w.text = Format("--band does not fit under %u Hz: not applied", report.outputRate);
      break;
    case prep::Warning::kGainBounded:
      w.text = Format("the level asks for %s: gain bounded to %s",
                      Db(report.gainRequestedDb.value_or(0)).c_str(),
                      Db(report.gainDb.value_or(0)).c_str());
      break;
    case prep::Warning::kInvalidSamples: {
      const std::uint64_t n = prepared ? prepared->invalidSamples : 0;
      w.text =
          Format("%s %s NaN, infinite or past 2^32: NaN taken as silence, the others as full scale",
                 tool::Count(n, "sample").c_str(), n == 1 ? "was" : "were");
      break;
    }
    case prep::Warning::kSetOverFullScale:
      w.text = Format(
          "the set's gain was measured over an input past full scale (peak %+.1f dBFS), which "
          "sets it for every file",
          prepared ? prepared->setOverPeakDbfs.value_or(0) : 0);
      break;
    case prep::Warning::kResamplingClipped: {
      const std::uint64_t n = prepared ? prepared->resamplingClipped : 0;
      w.text = Format(
          "%s past full scale after resampling %s clamped (the input is within full scale; "
          "--peak -1 leaves room)",
          tool::Count(n, "sample").c_str(), n == 1 ? "was" : "were");
      break;
    }
    case prep::Warning::kMarkersMoved: {
      const std::uint64_t n = prepared ? prepared->markersMoved : 0;
      w.text = Format(
          "%llu %s in the trimmed silence: moved to the edge of the audio kept (a loop "
          "wholly in it dropped)",
          static_cast<unsigned long long>(n), n == 1 ? "loop or cue was" : "loops or cues were");
      break;
    }
  }
  return w;
}

// 16-bit samples as float audio, for measuring what was quantised.
prep::Audio AsAudio(std::span<const std::int16_t> samples, std::uint32_t rate,
                    std::uint32_t channels) {
  prep::Audio audio{rate, channels, {}};
  audio.samples.reserve(samples.size());
  // The divisor maps -32768 to -1.0 and 32767 to just under 1. Being a power of two, it keeps each
  // value exact in a float, so the measurement sees the quantised audio itself.
  for (const std::int16_t v : samples) audio.samples.push_back(static_cast<float>(v / 32768.0));
  return audio;
}

// Deleter for buffers the library allocated, which must go back through nuv_free. unique_ptr does
// not call it for a null pointer.
struct Freed {
  void operator()(void* p) const { nuv_free(p); }
};

}  // namespace

bool CodeInFormat(const OutputFormat& format, const FormatSettings& coding,
                  std::span<const std::int16_t> samples, std::uint32_t channels, std::uint32_t rate,
                  std::vector<std::uint8_t>& bytes, FileReport& r) {
  const nuv_format_options options = coding.LibraryOptions(format);
  // With 0 channels the frame count becomes 0 instead of a division by zero, and the encoder is
  // left to judge the arguments.
  const std::size_t frames = channels ? samples.size() / channels : 0;
  void* coded = nullptr;
  std::size_t size = 0;
  nuv_result result;
  nuv_result_init(&result);
  const int status =
      nuv_format_encode(samples.data(), frames, channels, rate, &options, &coded, &size, &result);
  // Ownership is taken before the status is looked at, so the buffer is freed on each way out.
  const std::unique_ptr<void, Freed> owned(coded);
  if (status != NUV_OK) {
    r.ok = false;
    r.error = std::string(nuv_strerror(status)) + " (" + nuv_detail_text(result.detail) + ")";
    // The block size is the one argument a user gives that the channels may refuse.
    if (status == NUV_ERROR_INVALID_ARGUMENT && (coding.blockAlign || coding.samplesPerBlock) &&
        (format.takes & kTakesBlocks))
      r.error = "the block size does not fit: " + BlockSizeAdvice(format, channels);
    return false;
  }
  const auto* begin = static_cast<const std::uint8_t*>(coded);
  bytes.assign(begin, begin + size);
  // A standard format has no container mode, so one that FinishInput put in the report from its
  // trial is cleared. The size is likewise replaced by that of the coded bytes.
  r.codecMode.reset();
  r.outputFormat = format.name;
  r.outputBytes = size;
  int16_t* decoded = nullptr;
  std::size_t decodedFrames = 0;
  // Decoding back serves only to measure the loss. If it fails, the coding still counts as done
  // and the two figures keep what they held.
  if (nuv_format_decode(coded, size, channels, &options, &decoded, &decodedFrames, &result) ==
      NUV_OK) {
    const std::unique_ptr<void, Freed> ownedDecoded(decoded);
    // decodedFrames counts one sample per channel, so the span's length is that times the
    // channels, in the same interleaved layout as `samples`.
    const prep::Fidelity fidelity =
        prep::Compare(samples, std::span<const std::int16_t>(decoded, decodedFrames * channels));
    r.snrDb = fidelity.snrDb;
    r.peakError = fidelity.peakError;
  }
  return true;
}

bool WriteAsEncoderGets(const std::string& input, const PrepSettings& settings, int outputFd,
                        FileReport& r) {
  r.input = input;
  const prompts::PromptFile read = prompts::ReadPromptFile(input);
  if (!read.ok()) {
    r.ok = false;
    r.error = prompts::AudioStatusText(read.status);
    if (!read.detail.empty()) r.error += ": " + read.detail;
    return false;
  }
  // The samples go on without resampling or trimming, which is why input and output share the same
  // rate, channel count and duration below.
  const prompts::Pcm& pcm = read.pcm;
  r.inputFormat = "WAV PCM";
  r.inputRate = r.outputRate = pcm.sampleRate;
  r.inputChannels = r.outputChannels = static_cast<std::uint32_t>(pcm.channels);
  r.frames = pcm.frames();
  // A rate of 0 leaves both durations as they were instead of dividing by it.
  if (pcm.sampleRate)
    r.secondsBefore = r.secondsAfter = static_cast<double>(pcm.frames()) / pcm.sampleRate;
  std::vector<std::uint8_t> bytes;
  if (settings.coded) {
    if (!CodeInFormat(*settings.coded, settings.coding, pcm.samples, r.outputChannels,
                      pcm.sampleRate, bytes, r))
      return false;
  } else {
    // An empty result is the sign that the audio does not fit the WAV size field; a file without
    // frames is not what is meant here.
    bytes = prompts::WavFileBytes(pcm);
    if (bytes.empty()) {
      r.ok = false;
      r.error = "too long for a WAV file's 32-bit size";
      return false;
    }
  }
  r.outputBytes = bytes.size();
  if (!tool::WriteAll(outputFd, bytes.data(), bytes.size())) {
    r.ok = false;
    r.error =
        std::string(nuv_strerror(NUV_ERROR_CREATE_OUTPUT)) + " (" + std::strerror(errno) + ")";
    return false;
  }
  return true;
}

// Splits each sample into low and high byte by hand, so the digest does not depend on the host's
// byte order: -2 becomes 0xFFFE and is hashed as FE FF.
std::string SamplesSha256(std::span<const std::int16_t> samples) {
  set::Sha256 hash;
  std::uint8_t block[4096];
  std::size_t used = 0;
  for (const std::int16_t v : samples) {
    const auto u = static_cast<std::uint16_t>(v);
    block[used++] = static_cast<std::uint8_t>(u & 0xFF);
    block[used++] = static_cast<std::uint8_t>(u >> 8);
    // The block's size is even and `used` grows by two, so it is met exactly, after 2048 samples,
    // and never overrun.
    if (used == sizeof block) {
      hash.Update(std::span<const std::uint8_t>(block, used));
      used = 0;
    }
  }
  // Hashes the rest that did not fill a block. It is empty when the sample count is a multiple of
  // 2048, or zero.
  hash.Update(std::span<const std::uint8_t>(block, used));
  return hash.HexDigest();
}

// A failure returns with `shaped` empty and the error in the report; PlanGain then passes over the
// input and FinishInput refuses it.
ShapedInput ShapeInput(const std::string& input, const PrepSettings& settings, bool hashMaster) {
  ShapedInput result;
  FileReport& r = result.report;
  r.input = input;
  r.prepared = true;
  // A set file names the master by its hash, taken on this same read.
  set::Sha256 master;
  // The sink holds a reference to `master`, so the hash must outlive the read. Without hashMaster
  // an empty sink is handed over and nothing is hashed.
  const prep::ByteSink bytes = [&master](std::span<const std::uint8_t> b) { master.Update(b); };
  prep::ReadResult read =
      prep::ReadShaped(input, settings.options, hashMaster ? bytes : prep::ByteSink{});
  // Filled in before the status is checked, so that the report of a failed read also carries what
  // the reader gave about the source.
  r.inputFormat = read.source.container + " " + read.source.encoding;
  r.inputRate = read.source.rate;
  r.inputChannels = read.source.channels;
  if (!read.ok()) {
    r.ok = false;
    r.error = prep::ReadStatusText(read.status);
    if (read.status == prep::ReadStatus::kCannotOpen ||
        read.status == prep::ReadStatus::kReadFailed)
      r.error += ": " + read.detail;
    if (read.status == prep::ReadStatus::kCannotResample) r.error += " " + read.detail;
    return result;
  }
  if (std::optional<FileWarning> cut = CutPayloadWarning(input)) r.warnings.push_back(*cut);
  for (FileWarning& w : MarkerFaultWarnings(read.markers)) r.warnings.push_back(std::move(w));
  r.secondsBefore =
      read.source.rate ? static_cast<double>(read.source.frames) / read.source.rate : 0.0;
  // An exception from Shape becomes this file's error, so a caller working through several inputs
  // can go on with the next.
  try {
    result.shaped = prep::Shape(read, settings.options);
  } catch (const std::exception& e) {
    r.ok = false;
    r.error = e.what();
    return result;
  }
  r.secondsAfter = result.shaped->secondsAfter;
  if (settings.recordSteps) {
    PrepSteps& steps = r.steps.emplace();
    // A digest over part of the bytes would not name the master, so it is recorded only when the
    // read passed over the whole file.
    if (read.sawEveryByte) steps.masterSha256 = master.HexDigest();
    steps.inputFrames = read.source.frames;
    steps.trimLeading = result.shaped->trimLeading;
    steps.trimTrailing = result.shaped->trimTrailing;
    // The level before the gain: measured by Shape where a level or a
    // ceiling needs it, here otherwise.
    if (settings.options.level == prep::LevelKind::kNone && !settings.options.limitDbtp)
      result.shaped->level = prep::MeasureLevel(result.shaped->audio);
  }
  return result;
}

// Call it before FinishInput has used up the inputs of the set: finished and unreadable ones have
// an empty `shaped` and are left out, and the gain would then rest on the remaining files alone.
prep::GainPlan PlanGain(std::span<const ShapedInput* const> inputs, const PrepSettings& settings) {
  std::vector<const prep::Shaped*> shaped;
  for (const ShapedInput* input : inputs)
    if (input->shaped) shaped.push_back(&*input->shaped);
  return prep::PlanSetGain(shaped, settings.options);
}

bool FinishInput(ShapedInput& input, const prep::GainPlan& setPlan, const PrepSettings& settings,
                 int outputFd, const std::string& codecDirectory,
                 std::vector<std::int16_t>* samples) {
  FileReport& r = input.report;
  // The report already holds the reason from ShapeInput. A second call for the same input ends
  // here too, since the first empties `shaped`.
  if (!input.shaped) return false;
  const prep::Codec codec(codecDirectory, settings.options.decisionDelay);
  // setPlan counts only when the level is one over the set; otherwise it is ignored and the gain
  // is planned from this file alone.
  const prep::GainPlan plan =
      settings.options.levelOverSet ? setPlan : prep::PlanFileGain(*input.shaped, settings.options);
  prep::Prepared prepared = prep::Finish(std::move(*input.shaped), plan, settings.options, codec);
  // The optional still holds a moved-from value after the move. Resetting it marks the input as
  // used and lets go of what was left.
  input.shaped.reset();
  if (r.steps) {
    PrepSteps& steps = *r.steps;
    steps.plan = plan;
    steps.before = prepared.levelBefore;
    steps.after = prepared.levelAfter;
    // Without a level step the audio quantised is the audio measured
    // before; undithered, its 16-bit values are that audio exactly, and so
    // is their level.
    if (settings.options.level == prep::LevelKind::kNone && !settings.options.limitDbtp)
      steps.after =
          prepared.dithered
              ? prep::MeasureLevel(AsAudio(prepared.samples, prepared.rate, prepared.channels))
              : steps.before;
    steps.speechBefore = prepared.speechBefore;
    steps.speechAfter = prepared.speechAfter;
    steps.limit = prepared.limit;
    steps.decodedTruePeakDbtp = prepared.decodedTruePeakDbtp;
    steps.dithered = prepared.dithered;
    steps.frames = prepared.channels ? prepared.samples.size() / prepared.channels : 0;
    steps.samplesSha256 = SamplesSha256(prepared.samples);
    // Holds the container's hash for now; the hash of the bytes in the chosen output format
    // replaces it just before the write.
    if (prepared.width.trial) {
      const std::vector<std::uint8_t>& c = prepared.width.trial->container;
      steps.outputSha256 = set::Sha256Hex({reinterpret_cast<const char*>(c.data()), c.size()});
    }
  }
  if (prepared.channels) r.frames = prepared.samples.size() / prepared.channels;
  r.outputRate = prepared.rate;
  r.outputChannels = prepared.channels;
  // Without an applied gain both fields stay empty, which keeps "no gain step" apart from a gain
  // of 0 dB.
  if (prepared.gainApplied) {
    r.gainDb = prepared.gain.appliedDb;
    r.gainRequestedDb = prepared.gain.requestedDb;
  }
  r.clippedSamples = prepared.clipped;
  // No trial means nothing was encoded; codec.loaded() decides whether the blame goes to the
  // encoding or to the loading of the codec.
  if (!prepared.width.trial) {
    r.ok = false;
    r.error = codec.loaded() ? std::string(nuv_strerror(NUV_ERROR_FILE_ACCESS)) +
                                   " (the codec could not encode it)"
                             : nuv_strerror(NUV_ERROR_LOAD_LIBRARIES);
    return false;
  }
  const prep::Trial& trial = *prepared.width.trial;
  r.codecMode = trial.mode;
  r.decisionDelay = settings.options.decisionDelay;
  r.outputBytes = trial.container.size();
  if (trial.measured) {
    r.snrDb = trial.fidelity.snrDb;
    r.peakError = trial.fidelity.peakError;
  }
  // Has to run before CodeInFormat, which clears the codec mode and replaces the size and SNR that
  // some of these texts quote.
  for (const prep::Warning w : prepared.warnings)
    r.warnings.push_back(DescribeWarning(w, r, &prepared, settings));
  // A WAV output holds what the encoder was given; a standard format, the
  // samples coded in it. A WAV of either kind carries the master's loops
  // and cues after its data.
  std::vector<std::uint8_t> other;
  // With wavOutput set, settings.coded is not looked at. With neither, `other` stays empty and the
  // container is written.
  if (settings.wavOutput) {
    other = prompts::WavFileBytes(
        {static_cast<std::int32_t>(prepared.channels), prepared.rate, prepared.samples});
    if (other.empty()) {
      r.ok = false;
      r.error = "too long for a WAV file's 32-bit size";
      return false;
    }
  } else if (settings.coded) {
    if (!CodeInFormat(*settings.coded, settings.coding, prepared.samples, prepared.channels,
                      prepared.rate, other, r))
      return false;
  }
  if (settings.wavOutput || (settings.coded && IsCodedWav(*settings.coded))) {
    // A copy, since aligning moves positions to suit the output's blocks and prepared.markers
    // should keep those of the prepared audio.
    prep::Markers markers = prepared.markers;
    // The block length is read back from the coded bytes, so it matches what the encoder really
    // used. Loops are moved before the chunks are appended, and each move adds a warning that
    // --strict will see.
    if (settings.loopToBlock)
      for (const prep::LoopAlignment& moved :
           prep::AlignLoopStarts(markers, prep::ReadMarkers(other).blockFrames))
        r.warnings.push_back(LoopMovedWarning(moved, markers, prepared.rate));
    // The audio alone may have fitted; the added chunks can still take the file past the limit.
    if (!prep::AppendMarkerChunks(other, markers, prepared.rate)) {
      r.ok = false;
      r.error = "too long for a WAV file's 32-bit size with its loops and cues";
      return false;
    }
  }
  // Placed after the last warning is added and before the write, so a file failed by --strict
  // leaves nothing at outputFd.
  if (std::string strict = StrictFailure(r.warnings, settings); !strict.empty()) {
    r.ok = false;
    r.error = std::move(strict);
    return false;
  }
  const std::vector<std::uint8_t>& bytes =
      settings.wavOutput || settings.coded ? other : trial.container;
  r.outputBytes = bytes.size();
  // A set names the file as written, in whichever format.
  if (r.steps)
    r.steps->outputSha256 =
        set::Sha256Hex({reinterpret_cast<const char*>(bytes.data()), bytes.size()});
  // The samples were needed up to here for hashing and coding, so they are moved out only now. The
  // caller gets them even if the write below fails, but not after an earlier failure.
  if (samples) *samples = std::move(prepared.samples);
  if (!tool::WriteAll(outputFd, bytes.data(), bytes.size())) {
    r.ok = false;
    r.error =
        std::string(nuv_strerror(NUV_ERROR_CREATE_OUTPUT)) + " (" + std::strerror(errno) + ")";
    return false;
  }
  return true;
}

}  // namespace nuv::cli

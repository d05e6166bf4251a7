#include "prepare/prepare_file.h"

#include <cerrno>
#include <cstring>

#include "common/text.h"
#include "conversion/conversion.h"
#include "nuv/prep/read.h"
#include "nuv/tool/fd.h"
#include "nuvaudio_api.h"

namespace nuv::cli {
namespace {

FileWarning DescribeWarning(prep::Warning warning, const FileReport& report,
                            const prep::Prepared* prepared, const PrepSettings& settings) {
  FileWarning w{std::string(prep::WarningCode(warning)), {}};
  switch (warning) {
    case prep::Warning::kRateModulo: w.text = RateWarningText(report.outputRate); break;
    case prep::Warning::kClipping:
      w.text = Format("%llu samples would clip at %s: gain reduced to %s",
                      static_cast<unsigned long long>(prepared ? prepared->gain.wouldClip : 0),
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
      w.text = Format("no codec width fits %llu bytes; the narrowest gives %llu",
                      static_cast<unsigned long long>(settings.options.width.maxBytes.value_or(0)),
                      static_cast<unsigned long long>(report.outputBytes));
      break;
    case prep::Warning::kChannelsReduced:
      w.text = Format("%u channels averaged to %u", report.inputChannels, report.outputChannels);
      break;
  }
  return w;
}

}  // namespace

ShapedInput ShapeInput(const std::string& input, const PrepSettings& settings) {
  ShapedInput result;
  FileReport& r = result.report;
  r.input = input;
  r.prepared = true;
  prep::ReadResult read = prep::ReadShaped(input, settings.options);
  r.inputFormat = read.source.container + " " + read.source.encoding;
  r.inputRate = read.source.rate;
  r.inputChannels = read.source.channels;
  if (!read.ok()) {
    r.ok = false;
    r.error = prep::ReadStatusText(read.status);
    if (read.status == prep::ReadStatus::kCannotOpen ||
        read.status == prep::ReadStatus::kReadFailed)
      r.error += ": " + read.detail;
    return result;
  }
  if (std::optional<FileWarning> cut = CutPayloadWarning(input)) r.warnings.push_back(*cut);
  r.secondsBefore =
      read.source.rate ? static_cast<double>(read.source.frames) / read.source.rate : 0.0;
  try {
    result.shaped = prep::Shape(read.audio, settings.options, read.source.channels);
  } catch (const std::exception& e) {
    r.ok = false;
    r.error = e.what();
    return result;
  }
  r.secondsAfter = result.shaped->secondsAfter;
  return result;
}

prep::GainPlan PlanGain(std::span<const ShapedInput* const> inputs, const PrepSettings& settings) {
  std::vector<const prep::Shaped*> shaped;
  for (const ShapedInput* input : inputs)
    if (input->shaped) shaped.push_back(&*input->shaped);
  return prep::PlanSetGain(shaped, settings.options);
}

bool FinishInput(ShapedInput& input, const prep::GainPlan& setPlan, const PrepSettings& settings,
                 int outputFd, const std::string& codecDirectory) {
  FileReport& r = input.report;
  if (!input.shaped) return false;
  const prep::Codec codec(codecDirectory);
  const prep::GainPlan plan =
      settings.options.levelOverSet ? setPlan : prep::PlanFileGain(*input.shaped, settings.options);
  const prep::Prepared prepared =
      prep::Finish(std::move(*input.shaped), plan, settings.options, codec);
  input.shaped.reset();
  r.outputRate = prepared.rate;
  r.outputChannels = prepared.channels;
  if (prepared.gainApplied) {
    r.gainDb = prepared.gain.appliedDb;
    r.gainRequestedDb = prepared.gain.requestedDb;
  }
  r.clippedSamples = prepared.clipped;
  if (!prepared.width.trial) {
    r.ok = false;
    r.error = codec.loaded() ? std::string(nuv_strerror(NUV_ERROR_FILE_ACCESS)) +
                                   " (the codec could not encode it)"
                             : nuv_strerror(NUV_ERROR_LOAD_LIBRARIES);
    return false;
  }
  const prep::Trial& trial = *prepared.width.trial;
  r.codecMode = trial.mode;
  r.outputBytes = trial.container.size();
  if (trial.measured) {
    r.snrDb = trial.fidelity.snrDb;
    r.peakError = trial.fidelity.peakError;
  }
  for (const prep::Warning w : prepared.warnings)
    r.warnings.push_back(DescribeWarning(w, r, &prepared, settings));
  if (std::string strict = StrictFailure(r.warnings, settings); !strict.empty()) {
    r.ok = false;
    r.error = std::move(strict);
    return false;
  }
  if (!tool::WriteAll(outputFd, trial.container.data(), trial.container.size())) {
    r.ok = false;
    r.error =
        std::string(nuv_strerror(NUV_ERROR_CREATE_OUTPUT)) + " (" + std::strerror(errno) + ")";
    return false;
  }
  return true;
}

}  // namespace nuv::cli

// The one-file form. A regular-file OUTPUT is written as the batch writes
// its outputs: into a temporary in the output's folder, renamed over the
// name only once complete, so a failure, a full disk or Ctrl-C leaves an
// existing OUTPUT as it was and no temporary behind. Standard output, a
// pipe or a device gets the finished file copied from an unnamed scratch
// file, since the header is written last.
#include "convert/one_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>

#include "common/diagnostics.h"
#include "common/files.h"
#include "common/text.h"
#include "conversion/conversion.h"
#include "nuv/tool/file_access.h"
#include "nuv/tool/publish.h"
#include "nuv/tool/signals.h"
#include "prepare/options.h"
#include "prepare/prepare_file.h"
#include "prepare/route.h"
#include "prepare/warnings.h"
#include "prompts/prompt_files.h"

namespace nuv::cli {
namespace fs = std::filesystem;
using tool::CreateTemp;
using tool::DiscardTemp;
using tool::OpenFolder;
using tool::Publish;
using tool::Published;
using tool::Temp;
namespace {

// The caption the library's messages are shown under.
constexpr const char* kCaption = "Error: ";

struct Settings {
  ConvertSettings conversion;
  bool noClobber = false;
  bool quiet = false;
  bool verbose = false;
  PrepSettings prep;
  RouteChoice route;
};

// The conversion into `fd`: the library's, or the preparation's for an
// input routed to it. A preparation failure leaves the result empty and
// says why in `failure`; `warnings` are the ones the library's result
// does not carry.
nuv_result Produce(OpenedInput& in, const std::string& input, int fd, const Settings& settings,
                   std::string& failure, std::vector<FileWarning>& warnings) {
  if (settings.prep.coded && settings.route.route == Route::kCore) {
    // A WAV file only the library reads (libsndfile takes no 4-bit PCM).
    FileReport r;
    if (!WriteAsEncoderGets(input, settings.prep, fd, r)) failure = r.error;
    for (const FileWarning& w : CoreWarnings(input, settings.route.probe))
      if (w.code != "rate-modulo") warnings.push_back(w);
    nuv_result done = EmptyResult();
    done.kind = NUV_KIND_WAV;
    done.bytes_read = 2 * r.frames.value_or(0) * r.outputChannels;
    done.bytes_written = r.outputBytes;
    return done;
  }
  if (settings.prep.wavOutput && settings.route.route == Route::kCore) {
    // A WAV file the library accepts, written as the encoder gets it, with
    // its loops and cues.
    const prompts::PromptFile read = prompts::ReadPromptFile(input);
    std::vector<std::uint8_t> wav =
        read.ok() ? prompts::WavFileBytes(read.pcm) : std::vector<std::uint8_t>{};
    if (!read.ok())
      failure = ReadFailureText(read.status, read.detail);
    else if (wav.empty() ||
             !prep::AppendMarkerChunks(wav, read.markers.markers, read.pcm.sampleRate))
      failure = "too long for a WAV file's 32-bit size";
    else if (!tool::WriteAll(fd, wav.data(), wav.size()))
      return FailureResult(NUV_ERROR_FILE_ACCESS, NUV_DETAIL_WRITE_ERROR, errno);
    if (settings.route.known)
      for (const FileWarning& w : CoreWarnings(input, settings.route.probe))
        if (w.code != "rate-modulo") warnings.push_back(w);
    for (FileWarning& w : MarkerFaultWarnings(read.markers)) warnings.push_back(std::move(w));
    nuv_result done = EmptyResult();
    done.kind = NUV_KIND_WAV;
    done.bytes_read = 2 * read.pcm.samples.size();
    done.bytes_written = wav.size();
    return done;
  }
  if (settings.route.route != Route::kPrepare) {
    if (settings.route.known)
      for (const FileWarning& w : CoreWarnings(input, settings.route.probe))
        if (w.code != "rate-modulo") warnings.push_back(w);
    return Convert(in, fd, settings.conversion);
  }
  ShapedInput shaped = ShapeInput(input, settings.prep);
  // A set of one: its own gain.
  const ShapedInput* one[] = {&shaped};
  const prep::GainPlan plan = PlanGain(one, settings.prep);
  if (!shaped.report.ok || !FinishInput(shaped, plan, settings.prep, fd, {}))
    failure = shaped.report.error;
  warnings = shaped.report.warnings;
  // What --verbose tells of it: the 16-bit values the encoder was given in,
  // the file's bytes out.
  nuv_result done = EmptyResult();
  done.kind = NUV_KIND_WAV;
  done.codec_mode = shaped.report.codecMode.value_or(0);
  done.bytes_read = 2 * shaped.report.frames.value_or(0) * shaped.report.outputChannels;
  done.bytes_written = shaped.report.outputBytes;
  return done;
}

int ReportPrepFailure(const std::string& input, const std::vector<FileWarning>& warnings,
                      const std::string& failure) {
  PrintWarnings(InputName(input), warnings);
  Say("", EscapeName(InputName(input)) + ": " + EscapeName(OneLine(failure)));
  return 1;
}

// The library's message under its caption, then a line naming the file
// the failure is about and saying why, and what to do where that is known.
int ReportFailure(const nuv_result& result, const std::string& input, const std::string& output,
                  const std::string& why = {}) {
  std::fprintf(stderr, "%s%s\n", kCaption,
               LibraryMessage(result, InputName(input), OutputName(output)).c_str());
  std::string fix;
  const std::string reason = why.empty() ? FailureReason(result, input, &fix) : why;
  if (!reason.empty()) {
    const bool aboutOutput =
        result.status == NUV_ERROR_CREATE_OUTPUT ||
        (result.status == NUV_ERROR_FILE_ACCESS && result.detail == NUV_DETAIL_WRITE_ERROR);
    std::string line =
        EscapeName(aboutOutput ? OutputName(output) : InputName(input)) + ": " + EscapeName(reason);
    if (!fix.empty()) line += "; to convert it: " + fix;
    Say("", line);
  }
  return 1;
}

int ReportSuccess(const nuv_result& result, const std::string& input, const std::string& output,
                  const Settings& settings) {
  // A warning says the output lost something, so even -q keeps it.
  if (const std::string warning = RateWarning(result); !warning.empty())
    Warn("", InputName(input), warning);
  if (settings.verbose && !settings.quiet) {
    const bool encoded = result.kind == NUV_KIND_WAV;
    const std::string coding = settings.prep.coded ? std::string(settings.prep.coded->name)
                               : settings.prep.wavOutput
                                   ? std::string("16-bit PCM WAV")
                                   : Format("codec mode %d (%d-bit codes)", result.codec_mode,
                                            nuv_mode_bits(result.codec_mode));
    Say("", Format("%s -> %s: %s, %s, %llu payload bytes in, %llu out",
                   EscapeName(InputName(input)).c_str(), EscapeName(OutputName(output)).c_str(),
                   settings.prep.wavOutput ? "written"
                   : encoded               ? "encoded"
                                           : "decoded",
                   coding.c_str(), static_cast<unsigned long long>(result.bytes_read),
                   static_cast<unsigned long long>(result.bytes_written)));
  }
  return 0;
}

int ReportSkipped(const std::string& output, const Settings& settings) {
  if (!settings.quiet) Say("", "skipped: " + EscapeName(output) + " exists (--no-clobber)");
  return 0;
}

bool SameFile(const tool::FileFacts& a, const OpenedInput& input) {
  return a.kind == tool::FileKind::kRegular && a.id == input.id;
}

// Standard output, a pipe, a terminal or a device: converted into scratch
// and copied once complete.
int ConvertToStream(OpenedInput& in, const std::string& input, const std::string& output,
                    int target, const Settings& settings) {
  UniqueFd scratch = CreateScratchFile();
  if (!scratch.valid())
    return ReportFailure(FailureResult(NUV_ERROR_CREATE_OUTPUT, NUV_DETAIL_NONE, errno), input,
                         output,
                         std::string("cannot create a temporary file: ") + std::strerror(errno));
  std::string failure;
  std::vector<FileWarning> warnings;
  const nuv_result result = Produce(in, input, scratch.get(), settings, failure, warnings);
  if (!failure.empty()) return ReportPrepFailure(input, warnings, failure);
  if (!Succeeded(result)) return ReportFailure(result, input, output);
  std::string error;
  if (!CopyAll(scratch.get(), target, error))
    return ReportFailure(FailureResult(NUV_ERROR_FILE_ACCESS, NUV_DETAIL_WRITE_ERROR, errno), input,
                         output);
  PrintWarnings(InputName(input), warnings);
  return ReportSuccess(result, input, output, settings);
}

int ConvertToFile(OpenedInput& in, const std::string& input, const std::string& output,
                  const Settings& settings) {
  const tool::Target target = tool::ResolveTarget(output);
  const std::string& name = target.name;
  int error = 0;
  const UniqueFd dir = OpenFolder(target.folder, error);
  if (dir.valid() && (name.empty() || name == "." || name == ".."))
    error = name.empty() ? ENOENT : EISDIR;
  if (!dir.valid() || error != 0)
    return ReportFailure(FailureResult(NUV_ERROR_CREATE_OUTPUT, NUV_DETAIL_NONE, error), input,
                         output);
  const bool exists = tool::FactsIn(dir.get(), name, false).has_value();
  if (settings.noClobber && exists) return ReportSkipped(output, settings);

  tool::RemoveTempsOnEndingSignals();
  Temp temp;
  bool created = false;
  int watched = -1;
  {
    tool::EndingSignalsHeld held;  // a signal right after creating still finds the name
    created = CreateTemp(dir.get(), temp, error);
    if (created) watched = tool::WatchTemp(dir.get(), temp.name);
  }
  if (!created)
    return ReportFailure(FailureResult(NUV_ERROR_CREATE_OUTPUT, NUV_DETAIL_NONE, error), input,
                         output);
  std::string failure;
  std::vector<FileWarning> warnings;
  const nuv_result result = Produce(in, input, temp.fd.get(), settings, failure, warnings);
  Published published = Published::kFailed;
  {
    tool::EndingSignalsHeld held;
    if (!failure.empty() || !Succeeded(result)) {
      DiscardTemp(dir.get(), temp);
      tool::ForgetTemp(watched);
      if (!failure.empty()) return ReportPrepFailure(input, warnings, failure);
      return ReportFailure(result, input, output);
    }
    published = Publish(dir.get(), temp, name, settings.noClobber, {in.id}, error);
    tool::ForgetTemp(watched);
  }
  if (published == Published::kDone) PrintWarnings(InputName(input), warnings);
  switch (published) {
    case Published::kDone: return ReportSuccess(result, input, output, settings);
    case Published::kSkipped: return ReportSkipped(output, settings);
    case Published::kIsInput:
      return ReportFailure(FailureResult(NUV_ERROR_CREATE_OUTPUT, NUV_DETAIL_SAME_FILE), input,
                           output);
    case Published::kFailed: break;
  }
  return ReportFailure(FailureResult(NUV_ERROR_CREATE_OUTPUT, NUV_DETAIL_NONE, error), input,
                       output);
}

// What OUTPUT is to hold: its name's extension says, else --to; nullopt
// leaves it to the input's content, as --dll-compatible always does. False
// with `error` for a name of a kind the tool does not write.
bool ChooseOutputKind(const std::string& output, PrepSettings& prep, std::optional<Direction>& kind,
                      std::string& error) {
  kind.reset();
  if (prep.dllCompatible) return true;
  const std::string extension = IsStdio(output) ? "" : tool::PathOf(output).extension().string();
  const OutputFormat* wanted = prep.toFormat;
  if (!extension.empty() && extension != ".") {
    const OutputFormat* named = FindOutputFormatByExtension(extension);
    if (!named) {
      error = "'" + output + "': nuvaudio writes no " + extension + " file (OUTPUT's name says " +
              "what it holds: --to " + OutputFormatNames() + " for a name without one)";
      return false;
    }
    // --to may name a form the extension stands for too: ima-wav for .wav.
    if (wanted && std::string_view(wanted->extension) != named->extension) {
      error = "'" + output + "' is named as " + named->name + " but --to asks for " + wanted->name;
      return false;
    }
    if (!wanted) wanted = named;
  }
  if (wanted) {
    kind = wanted->kind;
    if (IsCodedFormat(*wanted)) prep.coded = wanted;
  }
  return true;
}

}  // namespace

int RunOneFile(const ParsedArgs& parsed) {
  Settings settings;
  std::string error;
  const auto mode = parsed.Value("mode"), bits = parsed.Value("bits");
  settings.conversion.codecMode =
      ParseCodecMode(mode ? &*mode : nullptr, bits ? &*bits : nullptr, error);
  if (settings.conversion.codecMode < 0) return UsageError("", error);
  if (!ReadPrepSettings(parsed, settings.prep, error) ||
      !TakeCodecMode(parsed, settings.conversion.codecMode, settings.prep, error))
    return UsageError("", error);
  settings.conversion.decisionDelay = settings.prep.options.decisionDelay;
  settings.conversion.decodeCodedWav = !settings.prep.dllCompatible;
  std::optional<Direction> kind;
  if (!ChooseOutputKind(parsed.operands[1], settings.prep, kind, error))
    return UsageError("", error);
  settings.prep.wavOutput = kind == Direction::kToWav;
  settings.noClobber = parsed.Last({"no-clobber", "force"}) == "no-clobber";
  const Loudness loudness = ReadLoudness(parsed);
  settings.quiet = loudness == Loudness::kQuiet;
  settings.verbose = loudness == Loudness::kVerbose;

  const std::string& input = parsed.operands[0];
  const std::string& output = parsed.operands[1];
  OpenedInput in;
  if (!OpenInput(input, in, error))
    return ReportFailure(FailureResult(NUV_ERROR_OPEN_INPUT), input, output, error);
  settings.route = ChooseRoute(input, settings.prep);
  // A container is decoded, anything else encoded: an OUTPUT named for the
  // other kind cannot be written as named.
  bool container = settings.route.container;
  if (!settings.route.known && kind) {
    std::string tag;
    if (!PeekTag(in, tag, error))
      return ReportFailure(FailureResult(NUV_ERROR_OPEN_INPUT), input, output, error);
    nuv_result probed = EmptyResult();
    nuv_probe_memory(tag.data(), tag.size(), &probed);
    container = probed.kind == NUV_KIND_CONTAINER;
    if (!container && *kind == Direction::kToWav)
      return ReportPrepFailure(input, {},
                               "is read as it comes and encoded: OUTPUT cannot be the WAV its name "
                               "says (give the file by its name)");
  }
  if (settings.prep.coded && !settings.route.known)
    return ReportPrepFailure(input, {},
                             std::string("is read as it comes: it cannot be coded as ") +
                                 settings.prep.coded->name + " (give the file by its name)");
  if (kind == Direction::kToContainer && container)
    return ReportPrepFailure(input, {},
                             "is an ADPCM container already: name OUTPUT .wav to decode it");
  if (container) settings.prep.wavOutput = false;  // decoding writes the WAV file
  if (!settings.route.known && AsksForPreparation(settings.prep)) {
    const std::vector<FileWarning> stream = {StreamNotPreparedWarning()};
    if (const std::string strict = StrictFailure(stream, settings.prep); !strict.empty())
      return ReportPrepFailure(input, stream, strict);
    PrintWarnings(InputName(input), stream);
  }
  if (settings.route.route == Route::kCore && settings.prep.strict) {
    // What the conversion would warn of fails it before anything is written.
    std::vector<FileWarning> warnings = CoreWarnings(input, settings.route.probe);
    if (settings.prep.wavOutput)
      for (FileWarning& w : MarkerFaultWarnings(prep::ReadMarkers(input)))
        warnings.push_back(std::move(w));
    if (const std::string strict = StrictFailure(warnings, settings.prep); !strict.empty())
      return ReportPrepFailure(input, warnings, strict);
  }

  const auto standardOutput = tool::FactsOfFd(STDOUT_FILENO);
  const bool stdoutKnown = standardOutput.has_value();
  const auto sameFileRefused = [&] {
    return ReportFailure(FailureResult(NUV_ERROR_CREATE_OUTPUT, NUV_DETAIL_SAME_FILE), input,
                         output);
  };
  // "-", and a name of standard output's own file (/dev/stdout, or the
  // file the shell redirected it to), write where standard output stands,
  // so ">>" appends in both spellings.
  const auto found = IsStdio(output) ? std::nullopt : tool::FactsOfPath(output);
  const bool exists = found.has_value();
  const tool::FileFacts out = found.value_or(tool::FileFacts{});
  const bool toStdout =
      IsStdio(output) || (exists && stdoutKnown && out.kind == tool::FileKind::kRegular &&
                          out.id == standardOutput->id);
  if (toStdout) {
    if (StandardStreamClosed(STDOUT_FILENO))
      return ReportFailure(FailureResult(NUV_ERROR_CREATE_OUTPUT, NUV_DETAIL_NONE, EBADF), input,
                           output, "standard output is closed");
    if (stdoutKnown && SameFile(*standardOutput, in)) return sameFileRefused();
    if (settings.noClobber && !IsStdio(output)) return ReportSkipped(output, settings);
    return ConvertToStream(in, input, output, STDOUT_FILENO, settings);
  }
  if (exists && SameFile(out, in)) return sameFileRefused();
  if (exists && out.kind == tool::FileKind::kDirectory)
    return ReportFailure(FailureResult(NUV_ERROR_CREATE_OUTPUT, NUV_DETAIL_NONE, EISDIR), input,
                         output);
  if (exists && out.kind != tool::FileKind::kRegular) {
    if (settings.noClobber) return ReportSkipped(output, settings);
    const UniqueFd target = OpenStreamOutput(output, error);
    if (!target.valid())
      return ReportFailure(FailureResult(NUV_ERROR_CREATE_OUTPUT), input, output, error);
    return ConvertToStream(in, input, output, target.get(), settings);
  }
  return ConvertToFile(in, input, output, settings);
}

}  // namespace nuv::cli

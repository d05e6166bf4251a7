/*
 * Inspects input files and reports what they hold, as text or as JSON. RunInfo expands the
 * operands, then takes each file through InspectFile, whose FileInfo feeds InspectExtra and either
 * FormatInfoText or InfoJson. Both forms branch the same way: not opened, opened but rejected,
 * accepted. Rejected files are described from the header fields that were seen, accepted ones
 * chiefly from the decoded parameters. Text is printed file by file, while JSON is gathered and
 * printed once at the end.
 */
#include "info.h"

#include <cstdio>
#include <fstream>

#include "conversion.h"
#include "explain.h"
#include "files.h"
#include "help.h"
#include "info_prep.h"
#include "json.h"
#include "nuv/formats/byte_stream.h"
#include "text.h"

namespace nuv::cli {
namespace {

const char* KindName(InputKind kind) {
  switch (kind) {
    case InputKind::kWav: return "wav";
    case InputKind::kContainer: return "container";
    case InputKind::kUnknown: break;
  }
  return "unknown";
}

// A rejected WAV is called just "WAV", since its samples may not be PCM.
const char* KindText(const FileInfo& info) {
  if (info.detection.isContainer()) return "ADPCM container";
  if (info.detection.kind == InputKind::kWav) return info.accepted() ? "PCM WAV" : "WAV";
  return "unknown";
}

}  // namespace

FileInfo InspectFile(const std::string& path) {
  FileInfo info;
  info.path = path;
  OpenedInput input;
  if (!OpenInput(path, input, info.openError)) return info;
  info.opened = true;
  // Opened by descriptor and not by `path`, so this is the very file OpenInput checked, even if
  // the path names another by now. `input` must still hold the descriptor at this point.
  std::ifstream stream(FdPath(input.fd.get()), std::ios::in | std::ios::binary);
  // The byte counts below start from where this leaves the stream, so nothing else may read from
  // it in between.
  info.detection = DetectInputFormat(stream);
  if (!info.detection.accepted()) return info;
  const std::uint32_t declared = info.detection.params.dataLength;
  std::uint64_t left = 0;
  if (!RemainingBytes(stream, left)) {
    // A stream tells its length only by being read, as far as the header's
    // length goes.
    stream.ignore(static_cast<std::streamsize>(declared));
    left = static_cast<std::uint64_t>(stream.gcount());
  }
  // The smaller of the two: with 1000 bytes declared, a file cut to 600 gives 600, and one with
  // 200 more bytes after the payload still gives 1000.
  info.payloadInFile = left < declared ? left : declared;
  return info;
}

std::optional<double> DurationSeconds(const FileInfo& info) {
  const AudioParams& p = info.detection.params;
  // These three are divisors below, so a zero must be turned away first.
  if (!info.accepted() || p.sampleRate == 0 || p.channels <= 0 || p.bitsPerSample <= 0)
    return std::nullopt;
  // For 176400 bytes of 16-bit stereo at 44100 Hz, 176400 * 8 / 16 is 88200 samples over both
  // channels, 44100 in each, so 1 second. Working in double keeps the fractions.
  const double samples = static_cast<double>(info.payloadInFile) * 8.0 / p.bitsPerSample;
  return samples / p.channels / p.sampleRate;
}

std::string FormatInfoText(const FileInfo& info) {
  std::string out = (IsStdio(info.path) ? "(standard input)" : EscapeName(info.path)) + "\n";
  // Labels are padded to 13 columns, so after the indent and the space the values line up at
  // column 17.
  const auto row = [&](const char* name, const std::string& value) {
    out += Format("  %-13s %s\n", name, value.c_str());
  };
  if (!info.opened) {
    row("error:", "cannot open file: " + info.openError);
    return out;
  }
  const Detection& d = info.detection;
  const HeaderFields& seen = d.seen;
  const bool container = d.isContainer();
  row("format:", KindText(info));
  if (!info.accepted()) {
    // What could be read before the test that failed.
    if (seen.formatTag) row("format tag:", Format("0x%04X", *seen.formatTag));
    if (seen.formatCode) row("format code:", Format("0x%04X", *seen.formatCode));
    if (seen.channels) row("channels:", std::to_string(*seen.channels));
    if (seen.sampleRate) row("sample rate:", std::to_string(*seen.sampleRate) + " Hz");
    if (seen.bitsPerSample) row(container ? "bit width:" : "bits:", std::to_string(*seen.bitsPerSample));
    const Rejection why = ExplainRejection(d, info.path);
    row("rejected:", why.reason);
    if (!why.fix.empty()) row("to convert:", why.fix);
    return out;
  }

  const AudioParams& p = d.params;
  if (container) {
    row("format code:", Format("0x%04X", seen.formatCode.value_or(0)));
    row("codec mode:", std::to_string(p.codecMode));
    row("bit width:", std::to_string(p.bitsPerSample));
  }
  row("channels:", std::to_string(p.channels));
  row("sample rate:", std::to_string(p.sampleRate) + " Hz");
  if (!container) row("bits:", std::to_string(p.bitsPerSample));
  std::string payload = std::to_string(p.dataLength) + " bytes";
  // The row gives the declared length; the smaller count is added only when the file falls short
  // of it.
  if (info.payloadInFile < p.dataLength)
    payload += Format(" (the file holds only %llu)",
                      static_cast<unsigned long long>(info.payloadInFile));
  row("payload:", payload);
  const auto seconds = DurationSeconds(info);
  row("duration:", seconds ? Format("%.3f s%s", *seconds, container ? " (estimated)" : "")
                           : std::string("unknown (sample rate 0)"));
  if (const std::string warning = RateWarning(d); !warning.empty()) row("warning:", warning);
  return out;
}

nlohmann::ordered_json InfoJson(const FileInfo& info) {
  nlohmann::ordered_json j;
  j["file"] = info.path;
  j["accepted"] = info.accepted();
  if (!info.opened) {
    // A null sets a file that was never read apart from one that was read and found to be
    // "unknown".
    j["kind"] = nullptr;
    j["reason"] = "cannot open file: " + info.openError;
    j["reasonCode"] = "cannot-open";
    return j;
  }
  const Detection& d = info.detection;
  const HeaderFields& seen = d.seen;
  j["kind"] = KindName(d.kind);
  if (!info.accepted()) {
    const Rejection why = ExplainRejection(d, info.path);
    j["reason"] = why.reason;
    j["reasonCode"] = DescribeFormatError(d.reason).code;
    if (!why.fix.empty()) j["fix"] = why.fix;
    if (seen.formatTag) j["formatTag"] = *seen.formatTag;
    if (seen.subFormat) j["subFormat"] = *seen.subFormat;
    if (seen.formatCode) j["formatCode"] = *seen.formatCode;
    if (seen.channels) j["channels"] = *seen.channels;
    if (seen.sampleRate) j["sampleRate"] = *seen.sampleRate;
    if (seen.bitsPerSample) j[d.isContainer() ? "bitWidth" : "bitsPerSample"] = *seen.bitsPerSample;
    return j;
  }
  const AudioParams& p = d.params;
  if (d.isContainer()) {
    j["formatCode"] = seen.formatCode.value_or(0);
    j["codecMode"] = p.codecMode;
    j["bitWidth"] = p.bitsPerSample;
  } else {
    j["format"] = "PCM";
    j["bitsPerSample"] = p.bitsPerSample;
  }
  j["channels"] = p.channels;
  j["sampleRate"] = p.sampleRate;
  j["payloadBytes"] = p.dataLength;
  j["payloadBytesInFile"] = info.payloadInFile;
  j[d.isContainer() ? "estimatedDurationSeconds" : "durationSeconds"] = JsonNumber(DurationSeconds(info));
  if (const std::string warning = RateWarning(d); !warning.empty()) {
    // The low 16 bits of the rate: 96000 (0x17700) gives 30464 (0x7700), while a rate up to 65535
    // stays as it is.
    j["storedSampleRate"] = p.sampleRate & 0xFFFFu;
    j["warning"] = warning;
  }
  return j;
}

int RunInfo(const ParsedArgs& parsed) {
  if (parsed.operands.empty()) return UsageError("info", "no FILE given");
  const bool recursive = parsed.Has("recursive");
  std::vector<std::string> files;
  // Operands that cannot be expanded end the run as a usage error before any file is inspected or
  // printed.
  if (std::string error; !ExpandInfoOperands(parsed.operands, recursive, files, error))
    return UsageError("info", error);
  bool allAccepted = true;
  const bool asJson = parsed.Has("json");
  nlohmann::ordered_json all = nlohmann::ordered_json::array();
  InfoTotals totals;
  for (std::size_t i = 0; i < files.size(); ++i) {
    const FileInfo info = InspectFile(files[i]);
    const InfoExtra extra = InspectExtra(info);
    totals.Add(extra);
    // Stays false once a file is not accepted, yet the loop goes on, so the files after it are
    // still reported.
    allAccepted = allAccepted && info.accepted();
    if (asJson) {
      nlohmann::ordered_json j = InfoJson(info);
      AddInfoExtraJson(j, extra);
      all.push_back(std::move(j));
    } else {
      if (i > 0) std::fputc('\n', stdout);
      std::fputs((FormatInfoText(info) + InfoExtraText(info, extra)).c_str(), stdout);
    }
  }
  if (asJson) {
    if (recursive) {
      nlohmann::ordered_json doc;
      // Only a recursive run wraps the array in an object, as the totals need a place beside it;
      // otherwise the document is the bare array.
      doc["files"] = std::move(all);
      doc["totals"] = totals.Json();
      PrintJson(doc);
    } else {
      PrintJson(all);
    }
  } else if (recursive) {
    std::fputc('\n', stdout);
    std::fputs(totals.Text().c_str(), stdout);
  }
  return allAccepted ? 0 : 1;
}

}  // namespace nuv::cli

#include "info.h"

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <system_error>

#include "args.h"
#include "help.h"
#include "json.h"
#include "nuv/formats/byte_stream.h"
#include "nuv/formats/container.h"
#include "nuv/formats/detect.h"
#include "nuv/platform/platform.h"
#include "text.h"

namespace nuv::cli {
namespace {

constexpr OptionDef kInfoOptions[] = {
    {"help", 'h', false},
    {"json", 0, false},
};

const char* KindName(FileKind kind) {
  switch (kind) {
    case FileKind::kWav: return "wav";
    case FileKind::kContainer: return "container";
    case FileKind::kUnknown: break;
  }
  return "unknown";
}

}  // namespace

FileInfo InspectFile(const std::string& path) {
  FileInfo info;
  info.path = path;
  std::ifstream input;
  if (!platform::IsDirectory(path)) {
    errno = 0;
    input.open(path, std::ios::in | std::ios::binary);
  } else {
    errno = EISDIR;
  }
  if (!input.is_open()) {
    info.openError = errno ? std::generic_category().message(errno) : "cannot be opened";
    return info;
  }
  info.opened = true;

  const Detection detection = DetectInputFormat(input);
  info.accepted = detection.accepted();
  info.reason = detection.reason;
  info.params = detection.params;
  const bool isContainer = detection.isContainer();
  if (isContainer)
    info.kind = FileKind::kContainer;
  else if (detection.kind == InputKind::kWav)
    info.kind = FileKind::kWav;
  if (!info.accepted) return info;

  // An accepted header's format code is the one its mode is written with:
  // 0x8001 reads as mode 0 and 0x8000 never does.
  if (isContainer) info.formatCode = ContainerFormatForMode(info.params.codecMode).formatCode;
  std::uint64_t left = 0;
  RemainingBytes(input, left);
  info.payloadInFile = left < info.params.dataLength ? left : info.params.dataLength;
  return info;
}

std::optional<double> DurationSeconds(const FileInfo& info) {
  if (!info.accepted || info.params.sampleRate == 0 || info.params.channels <= 0 ||
      info.params.bitsPerSample <= 0)
    return std::nullopt;
  const double samples = static_cast<double>(info.payloadInFile) * 8.0 / info.params.bitsPerSample;
  return samples / info.params.channels / info.params.sampleRate;
}

std::string FormatInfoText(const FileInfo& info) {
  std::string out = info.path + "\n";
  const auto row = [&](const char* name, const std::string& value) {
    out += Format("  %-13s %s\n", name, value.c_str());
  };
  if (!info.opened) {
    row("error:", "cannot open file: " + info.openError);
    return out;
  }
  if (!info.accepted) {
    row("format:", info.kind == FileKind::kContainer ? "ADPCM container"
                   : info.kind == FileKind::kWav     ? "WAV"
                                                     : "unknown");
    row("rejected:", DescribeFormatError(info.reason).text);
    return out;
  }

  const AudioParams& p = info.params;
  const bool container = info.kind == FileKind::kContainer;
  if (container) {
    row("format:", "ADPCM container");
    row("format code:", Format("0x%04X", info.formatCode));
    row("codec mode:", std::to_string(p.codecMode));
    row("bit width:", std::to_string(p.bitsPerSample));
  } else {
    row("format:", "PCM WAV");
  }
  row("channels:", std::to_string(p.channels));
  row("sample rate:", std::to_string(p.sampleRate) + " Hz");
  if (!container) row("bits:", std::to_string(p.bitsPerSample));
  std::string payload = std::to_string(p.dataLength) + " bytes";
  if (info.payloadInFile < p.dataLength)
    payload += Format(" (the file holds only %llu)",
                      static_cast<unsigned long long>(info.payloadInFile));
  row("payload:", payload);
  const auto seconds = DurationSeconds(info);
  row("duration:", seconds ? Format("%.3f s%s", *seconds, container ? " (estimated)" : "")
                           : std::string("unknown (sample rate 0)"));
  return out;
}

void WriteInfoJson(JsonWriter& json, const FileInfo& info) {
  json.BeginObject();
  json.Field("file", info.path);
  json.Field("accepted", info.accepted);
  if (!info.opened) {
    json.Key("kind");
    json.Null();
    json.Field("reason", "cannot open file: " + info.openError);
    json.Field("reasonCode", "cannot-open");
    json.EndObject();
    return;
  }
  json.Field("kind", KindName(info.kind));
  if (!info.accepted) {
    json.Field("reason", DescribeFormatError(info.reason).text);
    json.Field("reasonCode", DescribeFormatError(info.reason).code);
    json.EndObject();
    return;
  }
  const AudioParams& p = info.params;
  if (info.kind == FileKind::kContainer) {
    json.Field("formatCode", info.formatCode);
    json.Field("codecMode", p.codecMode);
    json.Field("bitWidth", p.bitsPerSample);
  } else {
    json.Field("format", "PCM");
    json.Field("bitsPerSample", p.bitsPerSample);
  }
  json.Field("channels", p.channels);
  json.Field("sampleRate", p.sampleRate);
  json.Field("payloadBytes", p.dataLength);
  json.Field("payloadBytesInFile", info.payloadInFile);
  json.Field(info.kind == FileKind::kContainer ? "estimatedDurationSeconds" : "durationSeconds",
             DurationSeconds(info));
  json.EndObject();
}

int RunInfo(const std::vector<std::string>& args) {
  ParsedArgs parsed;
  std::string error;
  if (!ParseArgs(args, kInfoOptions, parsed, error)) return UsageError("info", error);
  if (parsed.Has("help")) return ShowHelp("info");
  if (parsed.operands.empty()) return UsageError("info", "no FILE given");

  bool allAccepted = true;
  const bool asJson = parsed.Has("json");
  JsonWriter json;
  json.BeginArray();
  for (std::size_t i = 0; i < parsed.operands.size(); ++i) {
    const FileInfo info = InspectFile(parsed.operands[i]);
    allAccepted = allAccepted && info.accepted;
    if (asJson) {
      WriteInfoJson(json, info);
    } else {
      if (i > 0) std::fputc('\n', stdout);
      std::fputs(FormatInfoText(info).c_str(), stdout);
    }
  }
  json.EndArray();
  if (asJson) std::printf("%s\n", json.str().c_str());
  return allAccepted ? 0 : 1;
}

}  // namespace nuv::cli

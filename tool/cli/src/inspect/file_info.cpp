/*
 * Opens a file, runs the library's header probe over it and renders the outcome as text rows or
 * JSON keys. InspectFile fills a FileInfo, which the duration and both renderers then only read.
 * Each renderer splits three ways: not opened, opened but rejected, and accepted. The payload is
 * measured on the same open input straight after the probe, so the position the probe leaves
 * behind matters.
 */
#include "inspect/file_info.h"

#include <unistd.h>

#include <cstdio>

#include "common/files.h"
#include "common/json.h"
#include "common/text.h"
#include "conversion/conversion.h"
#include "nuv/tool/file_access.h"

namespace nuv::cli {
namespace {

const char* KindName(int kind) {
  switch (kind) {
    case NUV_KIND_WAV: return "wav";
    case NUV_KIND_CONTAINER: return "container";
    default: break;
  }
  return "unknown";
}

// A WAV file is called PCM only once the probe has accepted it; a refused one may hold another
// coding.
const char* KindText(const FileInfo& info) {
  if (info.isContainer()) return "ADPCM container";
  if (info.probe.kind == NUV_KIND_WAV) return info.accepted() ? "PCM WAV" : "WAV";
  return "unknown";
}

// Tells whether the probe got as far as reading this field; without the flag its value says
// nothing about the file.
bool Has(const nuv_result& r, std::uint32_t field) { return (r.fields & field) != 0; }

// Payload bytes present after the header, at most `declared`: a regular
// file tells by its size, a stream only by being read that far.
std::uint64_t PayloadPresent(const OpenedInput& input, std::uint64_t declared) {
  if (!input.streamed) {
    // Moves nothing, only asks where the probe stopped. With 1000 bytes in the file, a position of
    // 44 and 2000 declared, the answer is 956.
    const auto at = ::lseek(input.fd.get(), 0, SEEK_CUR);
    const auto facts = tool::FactsOfFd(input.fd.get());
    // A size below the position must be caught here, as the unsigned subtraction would wrap to a
    // huge count.
    if (at < 0 || !facts || facts->size < static_cast<std::uint64_t>(at)) return 0;
    return std::min<std::uint64_t>(facts->size - static_cast<std::uint64_t>(at), declared);
  }
  char buffer[1 << 16];
  std::uint64_t seen = 0;
  // This uses the stream up: the payload bytes are counted and dropped, and cannot be read again.
  while (seen < declared) {
    // Never asks for more than is left of the declared length, so whatever follows the payload
    // stays unread.
    const std::size_t want =
        static_cast<std::size_t>(std::min<std::uint64_t>(sizeof buffer, declared - seen));
    const ssize_t n = ::read(input.fd.get(), buffer, want);
    if (n < 0 && errno == EINTR) continue;
    // End of input and a read error both end the count, and what was seen so far stands.
    if (n <= 0) break;
    seen += static_cast<std::uint64_t>(n);
  }
  return seen;
}

}  // namespace

FileInfo InspectFile(const std::string& path) {
  FileInfo info;
  info.path = path;
  // Gives the probe a defined value for the case where opening fails and no probe runs.
  info.probe = EmptyResult();
  OpenedInput input;
  if (!OpenInput(path, input, info.openError)) return info;
  info.opened = true;
  info.probe = Probe(input);
  // Only an accepted header has a length worth measuring against; otherwise payloadInFile stays 0.
  if (info.accepted()) info.payloadInFile = PayloadPresent(input, info.probe.data_length);
  return info;
}

std::optional<double> DurationSeconds(const FileInfo& info) {
  const nuv_result& p = info.probe;
  if (!info.accepted() || p.sample_rate == 0 || p.channels == 0 || p.bits_per_sample == 0)
    return std::nullopt;
  // For 176400 bytes of 16-bit stereo at 44100 Hz: 88200 samples, 44100 per channel, 1 second. The
  // zero checks above keep all three divisions defined.
  const double samples = static_cast<double>(info.payloadInFile) * 8.0 / p.bits_per_sample;
  return samples / p.channels / p.sample_rate;
}

std::string FormatInfoText(const FileInfo& info) {
  std::string out = EscapeName(InputName(info.path)) + "\n";
  // Pads the name to 13 characters so that the values line up in a column.
  const auto row = [&](const char* name, const std::string& value) {
    out += Format("  %-13s %s\n", name, value.c_str());
  };
  if (!info.opened) {
    row("error:", "cannot open file: " + EscapeName(info.openError));
    return out;
  }
  const nuv_result& p = info.probe;
  const bool container = info.isContainer();
  row("format:", KindText(info));
  if (!info.accepted()) {
    // What could be read before the test that failed.
    if (Has(p, NUV_FIELD_FORMAT_TAG)) row("format tag:", Format("0x%04X", p.format_tag));
    if (Has(p, NUV_FIELD_FORMAT_CODE)) row("format code:", Format("0x%04X", p.format_code));
    if (Has(p, NUV_FIELD_CHANNELS)) row("channels:", std::to_string(p.channels));
    if (Has(p, NUV_FIELD_SAMPLE_RATE)) row("sample rate:", std::to_string(p.sample_rate) + " Hz");
    if (Has(p, NUV_FIELD_BITS))
      row(container ? "bit width:" : "bits:", std::to_string(p.bits_per_sample));
    // FailureReason may leave this empty, and then no advice is shown.
    std::string fix;
    row("rejected:", FailureReason(p, info.path, &fix));
    if (!fix.empty()) row("to convert:", fix);
    return out;
  }

  if (container) {
    row("format code:", Format("0x%04X", p.format_code));
    row("codec mode:", std::to_string(p.codec_mode));
    row("bit width:", std::to_string(p.bits_per_sample));
  }
  row("channels:", std::to_string(p.channels));
  row("sample rate:", std::to_string(p.sample_rate) + " Hz");
  if (!container) row("bits:", std::to_string(p.bits_per_sample));
  std::string payload = tool::Count(p.data_length, "byte");
  // The declared length is always shown; the note is added only when fewer bytes are present. The
  // duration below counts the bytes present, not the declared ones.
  if (info.payloadInFile < p.data_length)
    payload +=
        Format(" (the file holds only %llu)", static_cast<unsigned long long>(info.payloadInFile));
  row("payload:", payload);
  const auto seconds = DurationSeconds(info);
  row("duration:", seconds ? Format("%.3f s%s", *seconds, container ? " (estimated)" : "")
                           : std::string("unknown (sample rate 0)"));
  if (const std::string warning = RateWarning(p); !warning.empty()) row("warning:", warning);
  return out;
}

nlohmann::ordered_json InfoJson(const FileInfo& info) {
  nlohmann::ordered_json j;
  j["file"] = InputName(info.path);
  j["accepted"] = info.accepted();
  // Nothing was probed, so this branch must return before any probe field is used.
  if (!info.opened) {
    j["kind"] = nullptr;
    j["reason"] = "cannot open file: " + info.openError;
    j["reasonCode"] = "cannot-open";
    return j;
  }
  const nuv_result& p = info.probe;
  j["kind"] = KindName(p.kind);
  if (!info.accepted()) {
    std::string fix;
    j["reason"] = FailureReason(p, info.path, &fix);
    // The probe's reason is consulted only for an invalid format; every other failure status gets
    // the one code for a failed read.
    j["reasonCode"] =
        p.status == NUV_ERROR_INVALID_FORMAT ? nuv_reason_code(p.reason) : "read-error";
    if (!fix.empty()) j["fix"] = fix;
    if (Has(p, NUV_FIELD_FORMAT_TAG)) j["formatTag"] = p.format_tag;
    if (Has(p, NUV_FIELD_SUB_FORMAT)) j["subFormat"] = p.sub_format;
    if (Has(p, NUV_FIELD_FORMAT_CODE)) j["formatCode"] = p.format_code;
    if (Has(p, NUV_FIELD_CHANNELS)) j["channels"] = p.channels;
    if (Has(p, NUV_FIELD_SAMPLE_RATE)) j["sampleRate"] = p.sample_rate;
    if (Has(p, NUV_FIELD_BITS))
      j[info.isContainer() ? "bitWidth" : "bitsPerSample"] = p.bits_per_sample;
    return j;
  }
  if (info.isContainer()) {
    j["formatCode"] = p.format_code;
    j["codecMode"] = p.codec_mode;
    j["bitWidth"] = p.bits_per_sample;
  } else {
    j["format"] = "PCM";
    j["bitsPerSample"] = p.bits_per_sample;
  }
  j["channels"] = p.channels;
  j["sampleRate"] = p.sample_rate;
  j["payloadBytes"] = p.data_length;
  j["payloadBytesInFile"] = info.payloadInFile;
  j["durationSeconds"] = JsonNumber(DurationSeconds(info));
  j["durationEstimated"] = info.isContainer();
  if (const std::string warning = RateWarning(p); !warning.empty()) {
    // The low 16 bits of the rate: for 96000 that is 30464.
    j["storedSampleRate"] = p.sample_rate & 0xFFFFu;
    j["warning"] = warning;
  }
  return j;
}

}  // namespace nuv::cli

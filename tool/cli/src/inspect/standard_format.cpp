/*
 * Decides whether a file holds one of the standard codings and decodes it whole in memory. A
 * format given on the command line comes first, then the tag of a WAV file the probe refused, then
 * the extension of a file the probe knows as neither WAV nor container. DecodeStandard reads all
 * the bytes, hands them to the library and copies the samples out. Raw streams have no header, so
 * their rate and channel count come from the settings or from defaults.
 */
#include "inspect/standard_format.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>

#include "common/files.h"
#include "common/text.h"
#include "conversion/conversion.h"
#include "nuv/tool/file_access.h"

namespace nuv::cli {
namespace {

// A raw stream's rate when none is given: sox's for .ul, .al and .ima.
constexpr std::uint32_t kDefaultRawRate = 8000;

// Lets a unique_ptr give the decoder's buffer back through nuv_free, as it must not go to delete.
struct Freed {
  void operator()(void* p) const { nuv_free(p); }
};

// The WAV forms by their format tag.
const OutputFormat* ByTag(std::uint32_t tag) {
  switch (tag) {
    case 0x0011: return FindOutputFormatByCode(NUV_FORMAT_IMA_WAV);
    case 0x0002: return FindOutputFormatByCode(NUV_FORMAT_MS_WAV);
    case 0x0007: return FindOutputFormatByCode(NUV_FORMAT_ULAW_WAV);
    case 0x0006: return FindOutputFormatByCode(NUV_FORMAT_ALAW_WAV);
    default: break;
  }
  return nullptr;
}

// With the system's reason when it cannot be read.
bool ReadWhole(const std::string& path, std::vector<std::uint8_t>& bytes, std::string& error) {
  // Appends to `bytes` without clearing it, so the caller passes an empty vector. After a failed
  // read the part already read stays in it.
  OpenedInput input;
  std::string why;
  if (!OpenInput(path, input, why)) {
    error = EscapeName(InputName(path)) + ": " + why;
    return false;
  }
  std::uint8_t buffer[1 << 16];
  for (;;) {
    const ssize_t n = ::read(input.fd.get(), buffer, sizeof buffer);
    // A signal cut the call short before any data came; the read is simply tried again.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = EscapeName(InputName(path)) + ": " + std::strerror(errno);
      return false;
    }
    if (n == 0) return true;
    bytes.insert(bytes.end(), buffer, buffer + n);
  }
}

}  // namespace

// The smallest rate and channel count accepted are 1, so 0 in the settings keeps meaning "not
// given". On failure the settings may already be partly filled.
bool ReadReadSettings(const ParsedArgs& args, ReadSettings& settings, std::string& error) {
  if (!ReadFormatSettings(args, "from", settings.coding, error)) return false;
  unsigned value = 0;
  if (const auto rate = args.Value("rate")) {
    if (!ParseCount(*rate, 1, 768000, value)) {
      error = "--rate: '" + *rate + "' is not a whole number from 1 to 768000";
      return false;
    }
    settings.rate = value;
  }
  if (const auto channels = args.Value("channels")) {
    if (!ParseCount(*channels, 1, 2, value)) {
      error = "--channels: '" + *channels + "' is neither 1 nor 2";
      return false;
    }
    settings.channels = value;
  }
  return true;
}

const OutputFormat* StandardFormatOf(const std::string& path, const ReadSettings& settings) {
  // Read whole, from the start: a stream's first bytes are gone to the
  // probe by now.
  const auto facts = IsStdio(path) ? std::nullopt : tool::FactsOfPath(path);
  if (!facts || facts->kind != tool::FileKind::kRegular) return nullptr;
  // Answered here to save a probe. A named format that is not a coded one gives null and does not
  // fall back to the tag or extension.
  if (const OutputFormat* from = settings.coding.format)
    return IsCodedFormat(*from) ? from : nullptr;
  const nuv_result probe = ProbePath(path);
  return StandardFormatOf(path, settings, probe);
}

const OutputFormat* StandardFormatOf(const std::string& path, const ReadSettings& settings,
                                     const nuv_result& probe) {
  const auto facts = IsStdio(path) ? std::nullopt : tool::FactsOfPath(path);
  if (!facts || facts->kind != tool::FileKind::kRegular) return nullptr;
  if (const OutputFormat* from = settings.coding.format)
    return IsCodedFormat(*from) ? from : nullptr;
  // The tag counts only if the probe got as far as reading it. A WAV file the probe accepts is
  // left to the ordinary reader.
  if (probe.kind == NUV_KIND_WAV && probe.status != NUV_OK &&
      (probe.fields & NUV_FIELD_FORMAT_TAG) != 0)
    return ByTag(probe.format_tag);
  // The name decides only where the header says nothing: a WAV file called x.ul goes by its tag.
  if (probe.kind != NUV_KIND_WAV && probe.kind != NUV_KIND_CONTAINER) {
    const OutputFormat* named =
        FindOutputFormatByExtension(tool::PathOf(path).extension().string());
    if (named && IsRawFormat(*named)) return named;
  }
  return nullptr;
}

bool DecodeStandard(const std::string& path, const OutputFormat& format,
                    const ReadSettings& settings, StandardAudio& audio, std::string& error) {
  std::vector<std::uint8_t> bytes;
  if (!ReadWhole(path, bytes, error)) return false;
  const nuv_format_options options = settings.coding.LibraryOptions(format);
  // The decoder is told this count for every format, but for a WAV form the result's own count is
  // used afterwards.
  const std::uint32_t channels = settings.channels ? settings.channels : 1;
  int16_t* samples = nullptr;
  std::size_t frames = 0;
  nuv_result result;
  nuv_result_init(&result);
  const int status =
      nuv_format_decode(bytes.data(), bytes.size(), channels, &options, &samples, &frames, &result);
  // Takes ownership before the status is looked at, so the buffer is freed on the error path too;
  // a null pointer is left alone.
  const std::unique_ptr<void, Freed> owned(samples);
  if (status != NUV_OK) {
    error =
        EscapeName(path) + ": not " + format.name + " that nuvaudio reads: " + nuv_strerror(status);
    if (result.reason != NUV_REASON_NONE)
      error += std::string(" (") + nuv_reason_text(result.reason) + ")";
    return false;
  }
  audio.format = &format;
  const bool raw = IsRawFormat(format);
  audio.channels = raw ? channels : result.channels;
  // A raw stream without a given rate gets 8000; a WAV form goes by its header and ignores the
  // setting.
  audio.rate = raw ? (settings.rate ? settings.rate : kDefaultRawRate) : result.sample_rate;
  audio.formatTag = raw ? 0 : result.format_tag;
  audio.frames = frames;
  // Frames count one sample per channel, so 1000 stereo frames copy 2000 samples.
  audio.samples.assign(samples, samples + frames * audio.channels);
  // Kept as passed to the decoder, possibly still the default value; DecoderArithmetic resolves
  // that into a name.
  audio.arithmetic = options.arithmetic;
  return true;
}

std::string DecoderArithmetic(const OutputFormat& format, std::int32_t arithmetic) {
  if (format.takes & kTakesImaTarget) {
    // The default differs by form: shift-add for IMA in a WAV file, product for the other IMA
    // formats.
    if (arithmetic == NUV_IMA_DEFAULT)
      arithmetic = format.format == NUV_FORMAT_IMA_WAV ? NUV_IMA_SHIFT_ADD : NUV_IMA_PRODUCT;
    return arithmetic == NUV_IMA_SHIFT_ADD ? "shift-add" : "product";
  }
  if (format.takes & kTakesMsTarget) return arithmetic == NUV_MS_TRUNCATE ? "truncate" : "floor";
  // No choice of arithmetic exists here, and callers drop the row or key when the text is empty.
  return {};
}

}  // namespace nuv::cli

#include "inspect/any_samples.h"

#include <fstream>
#include <iterator>
#include <vector>

#include "common/files.h"
#include "common/text.h"
#include "conversion/conversion.h"
#include "nuv/prep/codec.h"
#include "nuv/prep/read.h"
#include "nuv/prep/steps.h"
#include "nuv/tool/file_access.h"
#include "nuvaudio_api.h"
#include "prompts/prompt_files.h"

namespace nuv::cli {
namespace {

// The width the source's encoding names ("PCM_24", "FLOAT"), or 16.
std::uint32_t SourceBits(const std::string& path) {
  const std::optional<prep::SourceInfo> source = prep::ProbeAudioFile(path);
  if (!source) return 16;
  if (source->encoding == "FLOAT") return 32;
  if (source->encoding == "DOUBLE") return 64;
  if (source->encoding == "PCM_24") return 24;
  if (source->encoding == "PCM_32") return 32;
  return 16;
}

}  // namespace

bool OpenAnySamples(const std::string& path, WavSampleReader& reader, std::string& error,
                    const ReadSettings* reading, std::string* format) {
  std::string ignored;
  std::string& name = format ? *format : ignored;
  name = "wav";
  // Anything but a regular file goes to the WAV reader, which opens pipes
  // without waiting for a writer and says why it cannot open the rest.
  const auto facts = IsStdio(path) ? std::nullopt : tool::FactsOfPath(path);
  if (!facts || facts->kind != tool::FileKind::kRegular) return reader.Open(path, error);
  // The one probe of the file: the standard formats' choice reads it, and
  // the WAV reader takes it on with the input.
  OpenedInput input;
  std::string why;
  const bool opened = OpenInput(path, input, why);
  const nuv_result probe = opened ? Probe(input) : EmptyResult();
  const OutputFormat* standard = !reading ? nullptr
                                 : opened ? StandardFormatOf(path, *reading, probe)
                                          : StandardFormatOf(path, *reading);
  if (standard) {
    StandardAudio audio;
    if (!DecodeStandard(path, *standard, *reading, audio, error)) return false;
    reader.Hold(std::move(audio.samples), audio.channels, audio.rate, 16);
    name = standard->name;
    return true;
  }
  if (!opened) return reader.Open(path, error);  // which says why
  const bool accepted = probe.status == NUV_OK;
  if (probe.status == NUV_ERROR_OPEN_INPUT || (accepted && probe.kind != NUV_KIND_CONTAINER))
    return reader.Open(std::move(input), probe, path, error);
  if (accepted) {
    std::ifstream file(tool::PathOf(path), std::ios::binary);
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(file)),
                                          std::istreambuf_iterator<char>());
    const prep::Codec codec;
    std::optional<std::vector<std::int16_t>> samples = codec.Decode(bytes);
    if (!samples) {
      error = "cannot decode " + EscapeName(path) +
              (codec.loaded() ? "" : std::string(": ") + nuv_strerror(NUV_ERROR_LOAD_LIBRARIES));
      return false;
    }
    reader.Hold(std::move(*samples), probe.channels, probe.sample_rate, 16);
    name = "adp";
    return true;
  }
  prompts::PromptFile read = prompts::ReadPromptFile(path);
  if (!read.ok()) {
    error = EscapeName(path) + ": " + EscapeName(ReadFailureText(read.status, read.detail));
    return false;
  }
  reader.Hold(std::move(read.pcm.samples), static_cast<std::uint32_t>(read.pcm.channels),
              read.pcm.sampleRate, SourceBits(path));
  if (const std::optional<prep::SourceInfo> source = prep::ProbeAudioFile(path))
    name = source->container + " " + source->encoding;
  return true;
}

bool OpenReference(const std::string& refPath, const std::string& otherPath,
                   const ReadSettings& reading, WavSampleReader& reference, WavSampleReader& other,
                   std::string& refFormat, std::string& otherFormat, std::string& error) {
  // --from names OTHER's format; a raw OTHER has the reference's channels
  // and rate unless told otherwise.
  ReadSettings own = reading;
  own.coding.format = nullptr;
  if (!OpenAnySamples(refPath, reference, error, &own, &refFormat)) return false;
  ReadSettings made = reading;
  if (!made.rate) made.rate = reference.sampleRate();
  if (!made.channels && reference.channels() <= 2) made.channels = reference.channels();
  return OpenAnySamples(otherPath, other, error, &made, &otherFormat);
}

bool MatchReference(const WavSampleReader& reference, WavSampleReader& other, std::string& done,
                    std::string& error) {
  done.clear();
  const std::uint32_t channels = reference.channels(), rate = reference.sampleRate();
  // A rate that is the reference's modulo 65536 is a container's 16-bit
  // copy of it: the same samples under a cut rate, compared one to one.
  if (other.channels() == channels && other.sampleRate() == (rate & 0xFFFFu)) return true;
  if (rate == 0 || other.sampleRate() == 0) {
    error = "a sample rate of 0 cannot be matched";
    return false;
  }
  std::vector<std::int16_t> all, block;
  do {
    if (!other.Read(1 << 16, block, error)) return false;
    all.insert(all.end(), block.begin(), block.end());
  } while (!block.empty());
  prep::Audio audio{other.sampleRate(), other.channels(), {}};
  audio.samples.reserve(all.size());
  for (const std::int16_t v : all) audio.samples.push_back(static_cast<float>(v / 32768.0));
  if (audio.channels != channels) {
    done = Format("%u channel%s %s to %u", audio.channels, audio.channels == 1 ? "" : "s",
                  audio.channels < channels ? "copied" : "averaged", channels);
    audio = prep::Remix(audio, channels);
  }
  if (audio.rate != rate) {
    done += Format("%s%u Hz resampled to %u Hz", done.empty() ? "" : ", ", audio.rate, rate);
    audio = prep::Resample(audio, rate);
  }
  const std::uint32_t bits = other.bitsPerSample();
  other.Hold(prep::QuantizeTo16(audio), channels, rate, bits);
  return true;
}

}  // namespace nuv::cli

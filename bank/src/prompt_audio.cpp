/*
 * Loads prompt audio from disk and converts it between 16-bit samples and coded bytes, all in
 * memory. A file that detection accepts ends up either as a still-coded payload, when it is a
 * container, or as PCM widened to 16 bits. The encode and decode functions wrap the stream-based
 * converters in string streams, exchange little-endian bytes with them, and turn a ConversionError
 * into a false return.
 */
#include "nuv/bank/prompt_audio.h"

#include <fstream>
#include <sstream>

#include "nuv/convert/pipelines.h"
#include "nuv/formats/byte_order.h"
#include "nuv/formats/byte_stream.h"
#include "nuv/formats/detect.h"
#include "nuv/formats/widen.h"

namespace nuv::prompts {

// Sets status only on failure; success leaves its default. A container returns early with pcm
// untouched, so callers must check isContainer before using the samples.
PromptFile ReadPromptFile(const std::string& path) {
  PromptFile file;
  std::ifstream input(path, std::ios::in | std::ios::binary);
  if (!input) {
    file.status = AudioStatus::kCannotOpen;
    return file;
  }
  const Detection detection = DetectInputFormat(input);
  if (!detection.accepted()) {
    file.status = AudioStatus::kNotAccepted;
    return file;
  }
  const AudioParams& p = detection.params;
  const std::vector<std::uint8_t> payload = ReadUpTo(input, p.dataLength);
  if (detection.isContainer()) {
    file.isContainer = true;
    file.coded = Coded{p.codecMode, p.channels, p.sampleRate, payload};
    return file;
  }
  Pcm& pcm = file.pcm;
  pcm.channels = p.channels;
  pcm.sampleRate = p.sampleRate;
  switch (p.bitsPerSample) {
    case 16:
      // Integer division drops an odd last byte: 5 bytes give 2 samples.
      pcm.samples.resize(payload.size() / 2);
      for (std::size_t i = 0; i < pcm.samples.size(); ++i)
        pcm.samples[i] = static_cast<std::int16_t>(LoadLE16(payload.data() + 2 * i));
      break;
    case 8:
      pcm.samples.resize(payload.size());
      Widen8To16(payload.data(), payload.size(), pcm.samples.data());
      break;
    default:  // 4 bits: two samples per byte
      pcm.samples.resize(payload.size() * 2);
      Widen4To16(payload.data(), payload.size(), pcm.samples.data());
      break;
  }
  // Makes the sample count a multiple of the channel count, whatever length the payload had.
  pcm.samples.resize(pcm.frames() * static_cast<unsigned>(pcm.channels));
  return file;
}

// 0 means the mode is unknown, so check it before dividing by the result.
std::uint32_t ModeBits(CodecMode mode) {
  switch (mode) {
    case 0: return 4;
    case 1: return 5;
    case 2: return 6;
    case 3: return 7;
    case 4: return 8;
    case 5: return 4;
    case 13: return 2;
    default: return 0;
  }
}

// On failure payload keeps its old contents, since it is assigned only after the conversion
// succeeds.
bool EncodePcm(const CodecBinding& codec, const Pcm& pcm, CodecMode mode,
               std::vector<std::uint8_t>& payload) {
  std::string bytes(pcm.samples.size() * 2, '\0');
  for (std::size_t i = 0; i < pcm.samples.size(); ++i) {
    // Going through unsigned keeps the split independent of host byte order: -2 becomes 0xFFFE,
    // stored as FE FF.
    const auto v = static_cast<std::uint16_t>(pcm.samples[i]);
    bytes[2 * i] = static_cast<char>(v & 0xFF);
    bytes[2 * i + 1] = static_cast<char>(v >> 8);
  }
  std::istringstream input(std::move(bytes));
  std::ostringstream output;
  auto length = static_cast<std::uint32_t>(pcm.samples.size() * 2);
  try {
    EncodeWavData(codec.encode, input, mode, 16, pcm.channels, length, output);
  } catch (const ConversionError&) {
    return false;
  }
  const std::string out = std::move(output).str();
  payload.assign(out.begin(), out.end());
  return true;
}

// As in EncodePcm, the output argument changes only on success.
bool DecodePayload(const CodecBinding& codec, const std::vector<std::uint8_t>& payload,
                   CodecMode mode, std::int32_t channels, std::vector<std::int16_t>& samples) {
  std::istringstream input(std::string(payload.begin(), payload.end()));
  std::ostringstream output;
  auto length = static_cast<std::uint32_t>(payload.size());
  try {
    DecodeContainerData(codec.decode, input, mode, channels, length, output);
  } catch (const ConversionError&) {
    return false;
  }
  const std::string out = std::move(output).str();
  samples.resize(out.size() / 2);
  for (std::size_t i = 0; i < samples.size(); ++i)
    samples[i] = static_cast<std::int16_t>(
        LoadLE16(reinterpret_cast<const std::uint8_t*>(out.data()) + 2 * i));
  return true;
}

}  // namespace nuv::prompts

#include "nuv/prompts/prompt_audio.h"

#include <fstream>

#include "nuv/formats/byte_order.h"
#include "nuv/formats/byte_stream.h"
#include "nuv/formats/detect.h"
#include "nuv/formats/widen.h"
#include "nuvaudio_api.h"

namespace nuv::prompts {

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
  pcm.samples.resize(pcm.frames() * static_cast<unsigned>(pcm.channels));
  return file;
}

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

bool EncodePcm(const Pcm& pcm, CodecMode mode, std::vector<std::uint8_t>& payload) {
  nuv_options options;
  nuv_options_init(&options);
  options.codec_mode = mode;
  void* out = nullptr;
  std::size_t size = 0;
  const int status = nuv_encode_samples(pcm.samples.data(), static_cast<std::size_t>(pcm.frames()),
                                        static_cast<std::uint32_t>(pcm.channels), pcm.sampleRate,
                                        NUV_PAYLOAD_ONLY, &options, &out, &size, nullptr);
  if (status != NUV_OK) return false;
  const auto* bytes = static_cast<const std::uint8_t*>(out);
  payload.assign(bytes, bytes + size);
  nuv_free(out);
  return true;
}

bool DecodePayload(const std::vector<std::uint8_t>& payload, CodecMode mode, std::int32_t channels,
                   std::vector<std::int16_t>& samples) {
  nuv_options options;
  nuv_options_init(&options);
  options.codec_mode = mode;
  std::int16_t* out = nullptr;
  std::size_t frames = 0;
  const int status =
      nuv_decode_samples(payload.data(), payload.size(), static_cast<std::uint32_t>(channels),
                         NUV_PAYLOAD_ONLY, &options, &out, &frames, nullptr);
  if (status != NUV_OK) return false;
  samples.assign(out, out + frames * static_cast<unsigned>(channels));
  nuv_free(out);
  return true;
}

}  // namespace nuv::prompts

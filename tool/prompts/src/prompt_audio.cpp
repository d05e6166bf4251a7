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
  WidenToPcm16(payload, static_cast<std::uint32_t>(p.bitsPerSample), pcm.samples);
  pcm.samples.resize(pcm.frames() * static_cast<unsigned>(pcm.channels));
  return file;
}

void WidenToPcm16(std::span<const std::uint8_t> payload, std::uint32_t bitsPerSample,
                  std::vector<std::int16_t>& samples) {
  switch (bitsPerSample) {
    case 16:
      samples.resize(payload.size() / 2);
      for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<std::int16_t>(LoadLE16(payload.data() + 2 * i));
      break;
    case 8:
      samples.resize(payload.size());
      Widen8To16(payload.data(), payload.size(), samples.data());
      break;
    default:  // 4 bits: two samples per byte
      samples.resize(payload.size() * 2);
      Widen4To16(payload.data(), payload.size(), samples.data());
      break;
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

// NuvAdpcm_enc, the one entry of the encoder library.
#include <algorithm>

#include "entry_common.h"

namespace {

using nuv::adpcm::EncoderState;

// The search looks no further than one pipeline block of 64 values, so a
// large call costs the same as the same values handed over in blocks.
constexpr size_t kHorizonValues = 64;

thread_local nuv::adpcm::Stream<EncoderState> t_stream;

}  // namespace

NUV_ADPCM_ENTRY int32_t NUVADPCM_CALL NuvAdpcm_enc(int32_t interfaceId, int32_t channels,
                                                   int32_t codecMode, const void* input,
                                                   int32_t count, void* output) {
  using namespace nuv::adpcm;
  const CodeFormat* format =
      BeginCall(t_stream, interfaceId, channels, codecMode, input, count, output);
  if (format == nullptr) return 0;
  const auto* in = static_cast<const unsigned char*>(input);
  auto* out = static_cast<uint8_t*>(output);
  size_t written = 0;
  const auto total = static_cast<size_t>(count);
  for (size_t done = 0; done < total; done += kHorizonValues) {
    const size_t n = std::min(kHorizonValues, total - done);
    written += EncodeBlock(*format, static_cast<uint32_t>(channels), t_stream.state, in + 2 * done,
                           n, out + written, EncoderKind::kSearch);
  }
  return static_cast<int32_t>(written);
}

// NuvAdpcm_dec, the one entry of the decoder library.
#include "entry_common.h"

namespace {

// Each thread decodes its own stream, so a stream must continue on the thread that began it.
thread_local nuv::adpcm::Stream<nuv::adpcm::DecoderState> t_stream;

}  // namespace

NUV_ADPCM_ENTRY int32_t NUVADPCM_CALL NuvAdpcm_dec(int32_t interfaceId, int32_t channels,
                                                   int32_t codecMode, const void* input,
                                                   int32_t count, void* output) {
  using namespace nuv::adpcm;
  const CodeFormat* format =
      BeginCall(t_stream, interfaceId, channels, codecMode, input, count, output);
  // Reset and refusal both return 0, as does an empty call.
  if (format == nullptr) return 0;
  const size_t written =
      DecodeBytes(*format, static_cast<uint32_t>(channels), t_stream.state,
                  static_cast<const uint8_t*>(input), static_cast<size_t>(count), output);
  // Counts 16-bit values across both channels, not bytes: 10 bytes of 4-bit codes return 20 and
  // fill 40 output bytes.
  return static_cast<int32_t>(written);
}

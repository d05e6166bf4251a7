// Stand-in codec libraries for the binding and driver tests. The "codec"
// keeps the high byte of each 16-bit value, so a round trip is exact for
// values that are multiples of 256 and easy to predict for the rest.
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "nuvadpcm_entry.h"

#define EXPORT extern "C" __attribute__((visibility("default")))

namespace {

#if defined(NUV_TEST_PLANTED)
// A library planted where no search should look: it leaves a mark in the
// working directory as soon as it is loaded, before any entry is called.
__attribute__((constructor)) void MarkLoaded() {
  if (std::FILE* mark = std::fopen("planted-library-was-loaded", "w")) std::fclose(mark);
}
#endif

bool Refused(std::int32_t interfaceId, const void* input, std::int32_t count, void* output) {
  return interfaceId != NUVADPCM_INTERFACE || count < 0 || (count > 0 && (!input || !output));
}

}  // namespace

#if defined(NUV_TEST_ENCODER)
EXPORT std::int32_t NUV_TEST_ENCODER(std::int32_t interfaceId, std::int32_t, std::int32_t,
                                     const void* input, std::int32_t count, void* output) {
  if (Refused(interfaceId, input, count, output)) return 0;
#if defined(NUV_TEST_BAD_RESULT)
  return NUV_TEST_BAD_RESULT;
#endif
  const auto* in = static_cast<const std::uint8_t*>(input);
  auto* out = static_cast<std::uint8_t*>(output);
  for (std::int32_t i = 0; i < count; ++i) out[i] = in[2 * i + 1];
  return count;
}
#endif

#if defined(NUV_TEST_DECODER)
EXPORT std::int32_t NUV_TEST_DECODER(std::int32_t interfaceId, std::int32_t, std::int32_t,
                                     const void* input, std::int32_t count, void* output) {
  if (Refused(interfaceId, input, count, output)) return 0;
#if defined(NUV_TEST_BAD_RESULT)
  return NUV_TEST_BAD_RESULT;
#endif
  const auto* in = static_cast<const std::uint8_t*>(input);
  auto* out = static_cast<std::uint8_t*>(output);
  for (std::int32_t i = 0; i < count; ++i) {
    out[2 * i] = 0;
    out[2 * i + 1] = in[i];
  }
  return count;
}
#endif

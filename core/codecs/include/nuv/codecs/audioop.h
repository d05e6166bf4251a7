// CPython's audioop forms of IMA ADPCM and G.711: fragments of signed
// samples of 1 to 4 bytes in host order, coded through their top 16 bits
// exactly as audioop does, so the bytes are audioop's.
#pragma once

#include <cstddef>
#include <cstdint>

#include "nuv/codecs/g711.h"
#include "nuv/codecs/ima.h"

namespace nuv::codecs {

inline constexpr bool AudioopWidthValid(int width) { return width >= 1 && width <= 4; }

// lin2adpcm: `length` bytes of `width`-byte samples into length/width/2
// bytes, high nibble first, from and back into `st`. The reference encoder
// codes every sample, an odd last one into the state only, as audioop
// does; the search codes the even count and leaves the state its decoder
// reaches, so chunks carried through the state join into one stream.
void AudioopLin2Adpcm(const uint8_t* fragment, size_t length, int width, ImaState& st,
                      ImaEncoder encoder, uint8_t* out);
// adpcm2lin: `length` bytes into 2·length samples of `width` bytes.
void AudioopAdpcm2Lin(const uint8_t* fragment, size_t length, int width, ImaState& st,
                      uint8_t* out);
void AudioopLin2G711(G711Law law, const uint8_t* fragment, size_t length, int width, uint8_t* out);
void AudioopG7112Lin(G711Law law, const uint8_t* fragment, size_t length, int width, uint8_t* out);

}  // namespace nuv::codecs

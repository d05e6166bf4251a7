// G.711 µ-law and A-law: 8-bit logarithmic codes of 16-bit samples.
#pragma once

#include <cstddef>
#include <cstdint>

namespace nuv::codecs {

enum class G711Law { kUlaw, kAlaw };

// How a negative sample becomes a magnitude before the segment search. The
// ITU reference takes the one's complement (-x-1) of the 16-bit value and
// then drops the bits below the law's resolution; the Sun code that
// CPython's audioop carries for µ-law drops the bits first and negates
// after, which lands one level of 4 higher on every negative value, so a
// few of them (508 of 65536) cross into the next code. A-law has only the
// ITU rule in both.
enum class G711Rounding { kItu, kAudioop };

uint8_t G711Encode(G711Law law, int16_t sample, G711Rounding rounding = G711Rounding::kItu);
int16_t G711Decode(G711Law law, uint8_t code);

void G711EncodeBuffer(G711Law law, const int16_t* samples, size_t count, uint8_t* codes,
                      G711Rounding rounding = G711Rounding::kItu);
void G711DecodeBuffer(G711Law law, const uint8_t* codes, size_t count, int16_t* samples);

}  // namespace nuv::codecs

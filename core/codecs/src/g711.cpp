#include "nuv/codecs/g711.h"

#include <array>

namespace nuv::codecs {
namespace {

// The ITU expansions, as the G.711 tables give them: a code's sign, segment
// and mantissa to the middle of its interval, in 16-bit scale.
constexpr int16_t UlawExpand(uint8_t code) {
  const int32_t u = static_cast<uint8_t>(~code);
  const int32_t segment = (u >> 4) & 7;
  const int32_t magnitude = ((((u & 0x0F) << 3) + 0x84) << segment) - 0x84;
  return static_cast<int16_t>((u & 0x80) ? -magnitude : magnitude);
}

constexpr int16_t AlawExpand(uint8_t code) {
  const int32_t a = code ^ 0x55;
  const int32_t segment = (a >> 4) & 7;
  int32_t magnitude = (a & 0x0F) << 4;
  magnitude = segment == 0 ? magnitude + 8 : (magnitude + 0x108) << (segment - 1);
  return static_cast<int16_t>((a & 0x80) ? magnitude : -magnitude);
}

template <int16_t (*Expand)(uint8_t)>
constexpr std::array<int16_t, 256> ExpansionTable() {
  std::array<int16_t, 256> t{};
  for (int32_t c = 0; c < 256; ++c) t[static_cast<size_t>(c)] = Expand(static_cast<uint8_t>(c));
  return t;
}

constexpr auto kUlawTable = ExpansionTable<UlawExpand>();
constexpr auto kAlawTable = ExpansionTable<AlawExpand>();

// The magnitude of a sample at the law's resolution: `drop` low bits.
constexpr int32_t Magnitude(int32_t x, int32_t drop, G711Rounding rounding) {
  if (x >= 0) return x >> drop;
  return rounding == G711Rounding::kItu ? (~x) >> drop : -(x >> drop);
}

// The ITU segment arithmetic on a 14-bit magnitude biased by 33.
constexpr uint8_t UlawCompress(int32_t x, G711Rounding rounding) {
  int32_t biased = Magnitude(x, 2, rounding) + 33;
  if (biased > 0x1FFF) biased = 0x1FFF;
  int32_t segment = 1;
  for (int32_t i = biased >> 6; i != 0; i >>= 1) ++segment;
  const int32_t code = ((8 - segment) << 4) | (0x0F - ((biased >> segment) & 0x0F));
  return static_cast<uint8_t>(x >= 0 ? code | 0x80 : code);
}

// The ITU segment arithmetic on a 12-bit magnitude.
constexpr uint8_t AlawCompress(int32_t x, G711Rounding rounding) {
  int32_t ix = Magnitude(x, 4, rounding);
  if (ix > 15) {
    int32_t exponent = 1;
    while (ix > 16 + 15) {
      ix >>= 1;
      ++exponent;
    }
    ix = ix - 16 + (exponent << 4);
  }
  if (x >= 0) ix |= 0x80;
  return static_cast<uint8_t>(ix ^ 0x55);
}

static_assert(UlawExpand(0xFF) == 0 && UlawExpand(0x00) == -32124 && UlawExpand(0x80) == 32124);
static_assert(AlawExpand(0xD5) == 8 && AlawExpand(0x55) == -8 && AlawExpand(0xAA) == 32256);
static_assert(UlawCompress(0, G711Rounding::kItu) == 0xFF &&
              AlawCompress(0, G711Rounding::kItu) == 0xD5);

}  // namespace

uint8_t G711Encode(G711Law law, int16_t sample, G711Rounding rounding) {
  // audioop's A-law rule is the ITU one.
  return law == G711Law::kUlaw ? UlawCompress(sample, rounding)
                               : AlawCompress(sample, G711Rounding::kItu);
}

int16_t G711Decode(G711Law law, uint8_t code) {
  return law == G711Law::kUlaw ? kUlawTable[code] : kAlawTable[code];
}

void G711EncodeBuffer(G711Law law, const int16_t* samples, size_t count, uint8_t* codes,
                      G711Rounding rounding) {
  for (size_t i = 0; i < count; ++i) codes[i] = G711Encode(law, samples[i], rounding);
}

void G711DecodeBuffer(G711Law law, const uint8_t* codes, size_t count, int16_t* samples) {
  const auto& table = law == G711Law::kUlaw ? kUlawTable : kAlawTable;
  for (size_t i = 0; i < count; ++i) samples[i] = table[codes[i]];
}

}  // namespace nuv::codecs

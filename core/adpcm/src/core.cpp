#include "nuv/adpcm/core.h"
#include "nearest.h"

#include <algorithm>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#define NUV_HAVE_X86_PATHS 1
#include <emmintrin.h>
#endif

// A 32-bit caller may hand over a stack aligned to 4 bytes only (Windows
// guarantees no more), while SSE2 code spills vectors to 16-byte slots: the
// vector path realigns its own frame there.
#if defined(__i386__)
#define NUV_SSE2_ENTRY __attribute__((target("sse2"), force_align_arg_pointer))
#else
#define NUV_SSE2_ENTRY __attribute__((target("sse2")))
#endif

namespace nuv::adpcm {
namespace {

using detail::Choice;
using detail::Nearest;

inline void StoreSample(void* out, size_t i, int32_t v) {
  const auto s = static_cast<int16_t>(v);
  std::memcpy(static_cast<unsigned char*>(out) + 2 * i, &s, sizeof s);
}

inline int32_t LoadSample(const void* in, size_t i) {
  int16_t s;
  std::memcpy(&s, static_cast<const unsigned char*>(in) + 2 * i, sizeof s);
  return s;
}

}  // namespace

uint32_t NearestCode(const CodeFormat& format, const ChannelState& st, int32_t sample) {
  return Nearest(format, st.predictor, st.index, sample).code;
}

namespace {

// The greedy encoder for codes of N magnitudes and shift S. Away from the
// rails no reconstruction clamps, so the nearest magnitude is the one counted
// against the midpoints; near a rail the general choice decides.
template <uint32_t N, uint32_t S>
void GreedyGrid(const CodeFormat& format, ChannelState& st, const int32_t* x, size_t n,
                uint8_t* codes) {
  const auto& grid = detail::kGrid<N, S>;
  std::array<int8_t, N> moves{};
  std::copy_n(format.indexStep.begin(), N, moves.begin());
  const CodeFormat local = format;
  int32_t p = st.predictor;
  int32_t index = st.index;
  for (size_t i = 0; i < n; ++i) {
    const int32_t sample = x[i];
    const auto row = static_cast<size_t>(index);
    const int32_t reach = grid.diff[row][N - 1];
    if (p > 32767 - reach || p < -32768 + reach) [[unlikely]] {
      const Choice c = Nearest(local, p, index, sample);
      p = c.predictor;
      index = c.index;
      codes[i] = static_cast<uint8_t>(c.code);
      continue;
    }
    const int32_t d = sample - p;
    const int32_t mask = d >> 31;
    const int32_t t = (d ^ mask) - mask;
    const uint32_t m = detail::GridMagnitude<N, S>(index, t);
    const int32_t diff = grid.diff[row][m];
    p += (diff ^ mask) - mask;
    index = ClampIndex(index + moves[m]);
    codes[i] = static_cast<uint8_t>((N & static_cast<uint32_t>(mask)) | m);
  }
  st = {p, index};
}

}  // namespace

void GreedyCodes(const CodeFormat& format, ChannelState& st, const int32_t* x, size_t n,
                 uint8_t* codes) {
  if (format.bits == 4 && format.shift == 3) return GreedyGrid<8, 3>(format, st, x, n, codes);
  if (format.bits == 2 && format.shift == 3) return GreedyGrid<2, 3>(format, st, x, n, codes);
  if (format.bits == 5 && format.shift == 4) return GreedyGrid<16, 4>(format, st, x, n, codes);
  if (format.bits == 6 && format.shift == 5) return GreedyGrid<32, 5>(format, st, x, n, codes);
  // The state stays in registers: stores through `codes` could alias it.
  int32_t p = st.predictor;
  int32_t index = st.index;
  const CodeFormat local = format;
  for (size_t i = 0; i < n; ++i) {
    const Choice c = Nearest(local, p, index, x[i]);
    p = c.predictor;
    index = c.index;
    codes[i] = static_cast<uint8_t>(c.code);
  }
  st = {p, index};
}

size_t PackCodes(uint32_t bits, const uint8_t* codes, size_t n, uint8_t* out) {
  size_t o = 0;
  size_t i = 0;
  if (bits == 8) {
    std::memcpy(out, codes, n);
    return n;
  }
  if (bits == 4) {
    for (; i + 1 < n; i += 2) {
      out[o++] = static_cast<uint8_t>((codes[i] << 4) | codes[i + 1]);
    }
    if (i < n) out[o++] = static_cast<uint8_t>(codes[i] << 4);
    return o;
  }
  uint32_t acc = 0;
  uint32_t nb = 0;
  for (; i < n; ++i) {
    acc = (acc << bits) | codes[i];
    nb += bits;
    if (nb >= 8) {
      nb -= 8;
      out[o++] = static_cast<uint8_t>(acc >> nb);
    }
  }
  if (nb > 0) out[o++] = static_cast<uint8_t>(acc << (8 - nb));
  return o;
}

size_t EncodeBlock(const CodeFormat& format, uint32_t channels, EncoderState& st, const void* input,
                   size_t count, uint8_t* out, EncoderKind kind, const SearchParams& params) {
  if (count == 0) return 0;
  constexpr size_t kLocal = 256;
  int32_t localX[kLocal];
  uint8_t localCodes[kLocal];
  uint8_t localInterleaved[kLocal];
  std::vector<int32_t> bigX;
  std::vector<uint8_t> bigCodes;
  int32_t* x = localX;
  uint8_t* codes = localCodes;
  uint8_t* interleaved = localInterleaved;
  if (count > kLocal) {
    bigX.resize(count);
    bigCodes.resize(2 * count);
    x = bigX.data();
    codes = bigCodes.data();
    interleaved = bigCodes.data() + count;
  }
  // Channel c's values, then its codes, sit from offset[c] on; value i
  // belongs to channel (phase + i) mod channels.
  size_t first[2] = {}, n[2] = {}, offset[2] = {};
  for (uint32_t c = 0; c < channels; ++c) {
    first[c] = (c + channels - st.phase % channels) % channels;
    offset[c] = c == 0 ? 0 : n[0];
    for (size_t i = first[c]; i < count; i += channels)
      x[offset[c] + n[c]++] = LoadSample(input, i);
  }
  // The codes are a function of the state and the values alone, so a
  // channel that repeats the other's values from the other's state (a mono
  // recording stored as stereo, or both channels silent) takes its codes.
  const bool twin =
      channels == 2 && n[0] == n[1] && st.channel[0].predictor == st.channel[1].predictor &&
      st.channel[0].index == st.channel[1].index && std::equal(x, x + n[0], x + offset[1]);
  for (uint32_t c = 0; c < (twin ? 1 : channels); ++c) {
    if (kind == EncoderKind::kSearch) {
      SearchCodes(format, st.channel[c], x + offset[c], n[c], codes + offset[c], params);
    } else {
      GreedyCodes(format, st.channel[c], x + offset[c], n[c], codes + offset[c]);
    }
  }
  if (twin) {
    std::copy_n(codes, n[0], codes + offset[1]);
    st.channel[1] = st.channel[0];
  }
  for (uint32_t c = 0; c < channels; ++c) {
    size_t k = offset[c];
    for (size_t i = first[c]; i < count; i += channels) interleaved[i] = codes[k++];
  }
  st.phase = static_cast<uint32_t>((st.phase + count) % channels);
  return PackCodes(format.bits, interleaved, count, out);
}

namespace {

// The signed move of the predictor for every code of a (bits, shift) pair,
// by step index: the decoder's one table lookup in place of the multiply,
// the shift and the sign's select.
template <uint32_t kBits, uint32_t kShift>
inline constexpr auto kSignedDiff = [] {
  constexpr uint32_t kCodes = 1u << kBits;
  constexpr uint32_t kSign = kCodes / 2;
  std::array<std::array<int32_t, kCodes>, kMaxIndex + 1> table{};
  for (size_t i = 0; i <= kMaxIndex; ++i) {
    for (uint32_t code = 0; code < kCodes; ++code) {
      const int32_t diff =
          ((2 * static_cast<int32_t>(code & (kSign - 1)) + 1) * kStepTable[i]) >> kShift;
      table[i][code] = (code & kSign) ? -diff : diff;
    }
  }
  return table;
}();

// The decoder's loop over one call's codes. `next` is the channel of the
// next code and `other` the other one (stereo swaps them after each code,
// mono keeps both the same); both live in registers, as stores through
// `output` could otherwise alias them. Every code gives what ApplyCode
// gives; kShift, when not 0, is the format's shift known here, which lets
// the predictor's move come from kSignedDiff.
template <uint32_t kBits, bool kStereo, uint32_t kShift = 0>
size_t DecodeLoop(const CodeFormat& format, DecoderState& st, const uint8_t* input, size_t count,
                  void* output) {
  const CodeFormat local = format;
  ChannelState next = st.channel[st.phase & (kStereo ? 1 : 0)];
  ChannelState other = st.channel[kStereo ? (st.phase & 1) ^ 1 : 0];
  size_t o = 0;
  const int32_t shift = static_cast<int32_t>(local.shift);
  constexpr uint32_t kSign = 1u << (kBits - 1);
  // The rails are branches: a real signal seldom reaches them, so the
  // predictor's and the index's dependency chains are one add each rather
  // than a compare and a select on either side.
  // The index's move by whole code, so a code needs no masking for it.
  std::array<int32_t, (1u << kBits)> moves{};
  for (uint32_t code = 0; code < moves.size(); ++code)
    moves[code] = local.indexStep[code & (kSign - 1)];
  auto emit = [&](uint32_t code) {
    int32_t p = next.predictor;
    if constexpr (kShift != 0) {
      p += kSignedDiff<kBits, kShift>[static_cast<size_t>(next.index)][code];
    } else {
      const uint32_t m = code & (kSign - 1);
      const int32_t diff = ((2 * static_cast<int32_t>(m) + 1) * kStepTable[next.index]) >> shift;
      p = (code & kSign) ? p - diff : p + diff;
    }
    if (static_cast<uint32_t>(p + 32768) > 65535u) [[unlikely]]
      p = ClampSample(p);
    int32_t index = next.index + moves[code];
    if (static_cast<uint32_t>(index) > static_cast<uint32_t>(kMaxIndex)) [[unlikely]]
      index = ClampIndex(index);
    next = {p, index};
    StoreSample(output, o++, p);
    if constexpr (kStereo) std::swap(next, other);
  };
  if constexpr (kBits == 4) {
    for (size_t i = 0; i < count; ++i) {
      emit(input[i] >> 4);
      emit(input[i] & 0x0F);
    }
  } else if constexpr (kBits == 8) {
    for (size_t i = 0; i < count; ++i) emit(input[i]);
  } else {
    constexpr uint32_t mask = (1u << kBits) - 1;
    uint32_t acc = st.pending;
    uint32_t nb = st.pendingBits;
    for (size_t i = 0; i < count; ++i) {
      acc = (acc << 8) | input[i];
      nb += 8;
      while (nb >= kBits) {
        nb -= kBits;
        emit((acc >> nb) & mask);
      }
    }
    st.pending = acc & ((1u << nb) - 1);
    st.pendingBits = nb;
  }
  uint32_t phase = st.phase & (kStereo ? 1 : 0);
  if constexpr (kStereo) phase = static_cast<uint32_t>((phase + o) & 1);
  st.channel[phase] = next;
  if constexpr (kStereo) st.channel[phase ^ 1] = other;
  st.phase = phase;
  return o;
}

#ifdef NUV_HAVE_X86_PATHS
// 4-bit codes of shift 3 (mode 0's) in two passes over spans of
// kSpanBytes. The index's chain alone gives every code's signed move; the
// predictor is then the running sum of those moves, eight values at a time
// in vector lanes, which is exact as long as no value passes a rail. In
// stereo the values alternate between two channels, each with its own
// index chain and its own sum (lane i adds lane i - 2). A span in which a
// value passes a rail is decoded again from its start by the scalar loop,
// so every span ends with the scalar loop's bytes and state.
// Four values' running sums from the sums so far in `carry`, which then
// holds the new ones: one sum in mono, one per channel in stereo, whose
// values alternate.
template <bool kStereo>
__attribute__((target("sse2"))) inline __m128i RunningSum(__m128i a, __m128i& carry) {
  if constexpr (!kStereo) a = _mm_add_epi32(a, _mm_slli_si128(a, 4));
  a = _mm_add_epi32(a, _mm_slli_si128(a, 8));
  a = _mm_add_epi32(a, carry);
  carry = _mm_shuffle_epi32(a, kStereo ? 0xEE : 0xFF);
  return a;
}

template <bool kStereo>
NUV_SSE2_ENTRY size_t Decode4Sse2(const CodeFormat& format, DecoderState& st, const uint8_t* input,
                                  size_t count, void* output) {
  constexpr size_t kSpanBytes = 64;
  constexpr size_t kChannels = kStereo ? 2 : 1;
  // The index is held as its row's offset in the flat table, the moves
  // scaled to match: rows are 16 codes wide, and ordering (so the clamp's
  // test) is the index's own.
  const int32_t* diffs = kSignedDiff<4, 3>[0].data();
  constexpr ptrdiff_t kRow = 16;
  std::array<ptrdiff_t, 16> moves{};
  for (uint32_t code = 0; code < moves.size(); ++code)
    moves[code] = kRow * format.indexStep[code & 7];
  auto* out = static_cast<uint8_t*>(output);
  // Channel c here is the channel of the byte's c-th code: the high nibble's
  // is the next one of the stream (its phase), the low nibble's the other.
  const uint32_t phase = kStereo ? st.phase & 1 : 0;
  ChannelState ch[kChannels];
  for (size_t c = 0; c < kChannels; ++c) ch[c] = st.channel[(phase + c) % kChannels];
  const __m128i bias = _mm_set1_epi32(32768);
  for (size_t at = 0; at < count; at += kSpanBytes) {
    const size_t bytes = std::min(kSpanBytes, count - at);
    const size_t n = 2 * bytes;
    alignas(16) int32_t d[2 * kSpanBytes];
    ptrdiff_t k[kChannels];
    for (size_t c = 0; c < kChannels; ++c) k[c] = kRow * ch[c].index;
    auto move = [&](ptrdiff_t& row, uint32_t code) {
      const int32_t diff = diffs[row + code];
      row += moves[code];
      if (static_cast<size_t>(row) > static_cast<size_t>(kRow * kMaxIndex)) [[unlikely]]
        row = row < 0 ? 0 : kRow * kMaxIndex;
      return diff;
    };
    for (size_t i = 0; i < bytes; ++i) {
      const uint32_t b = input[at + i];
      d[2 * i] = move(k[0], b >> 4);
      d[2 * i + 1] = move(k[kChannels - 1], b & 0x0F);
    }
    // Lane i of `carry` holds the sum so far of lane i's channel.
    __m128i carry =
        kStereo ? _mm_setr_epi32(ch[0].predictor, ch[1].predictor, ch[0].predictor, ch[1].predictor)
                : _mm_set1_epi32(ch[0].predictor);
    __m128i outside = _mm_setzero_si128();
    uint8_t* to = out + 2 * 2 * at;
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
      const __m128i a =
          RunningSum<kStereo>(_mm_loadu_si128(reinterpret_cast<const __m128i*>(d + i)), carry);
      const __m128i b =
          RunningSum<kStereo>(_mm_loadu_si128(reinterpret_cast<const __m128i*>(d + i + 4)), carry);
      // In range exactly when value + 32768 has no bit above the low 16.
      outside = _mm_or_si128(outside, _mm_srli_epi32(_mm_add_epi32(a, bias), 16));
      outside = _mm_or_si128(outside, _mm_srli_epi32(_mm_add_epi32(b, bias), 16));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(to + 2 * i), _mm_packs_epi32(a, b));
    }
    alignas(16) int32_t sums[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(sums), carry);
    int32_t q[kChannels];
    for (size_t c = 0; c < kChannels; ++c) q[c] = sums[c];
    bool clamped = _mm_movemask_epi8(_mm_cmpeq_epi32(outside, _mm_setzero_si128())) != 0xFFFF;
    for (; i < n; ++i) {
      int32_t& v = q[i % kChannels];
      v += d[i];
      clamped |= static_cast<uint32_t>(v + 32768) > 65535u;
      StoreSample(to, i, v);
    }
    if (clamped) [[unlikely]] {
      DecoderState span;
      for (size_t c = 0; c < kChannels; ++c) span.channel[(phase + c) % kChannels] = ch[c];
      span.phase = phase;
      DecodeLoop<4, kStereo, 3>(format, span, input + at, bytes, to);
      for (size_t c = 0; c < kChannels; ++c) q[c] = span.channel[(phase + c) % kChannels].predictor;
    }
    for (size_t c = 0; c < kChannels; ++c) ch[c] = {q[c], static_cast<int32_t>(k[c] / kRow)};
  }
  for (size_t c = 0; c < kChannels; ++c) st.channel[(phase + c) % kChannels] = ch[c];
  st.phase = phase;
  return 2 * count;
}
#endif

template <bool kStereo>
size_t DecodeWidth(const CodeFormat& format, DecoderState& st, const uint8_t* input, size_t count,
                   void* output) {
  switch (format.bits) {
    case 2: return DecodeLoop<2, kStereo>(format, st, input, count, output);
    case 4:
      if (format.shift == 3) return DecodeLoop<4, kStereo, 3>(format, st, input, count, output);
      return DecodeLoop<4, kStereo>(format, st, input, count, output);
    case 5: return DecodeLoop<5, kStereo>(format, st, input, count, output);
    case 6: return DecodeLoop<6, kStereo>(format, st, input, count, output);
    case 7: return DecodeLoop<7, kStereo>(format, st, input, count, output);
    default: return DecodeLoop<8, kStereo>(format, st, input, count, output);
  }
}

}  // namespace

size_t DecodeBytes(const CodeFormat& format, uint32_t channels, DecoderState& st,
                   const uint8_t* input, size_t count, void* output, SearchPath path) {
#ifdef NUV_HAVE_X86_PATHS
  if (format.bits == 4 && format.shift == 3 && path != SearchPath::kScalar &&
      SearchPathAvailable(SearchPath::kSse2)) {
    return channels == 2 ? Decode4Sse2<true>(format, st, input, count, output)
                         : Decode4Sse2<false>(format, st, input, count, output);
  }
#else
  (void)path;
#endif
  return channels == 2 ? DecodeWidth<true>(format, st, input, count, output)
                       : DecodeWidth<false>(format, st, input, count, output);
}

}  // namespace nuv::adpcm

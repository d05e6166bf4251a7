/*
 * Computes SHA-256 digests over data that arrives in pieces of any size. Update feeds whole
 * 64-byte blocks to Blocks and keeps the remainder buffered for the next call; HexDigest pads that
 * remainder, runs it through Update as well and prints the state. Blocks chooses between the
 * portable rounds and the x86 SHA instructions by the path fixed at construction, and both advance
 * the same eight-word state. Sha256Hex and FileSha256 wrap one such object for a string and for a
 * file.
 */
#include "nuv/set/sha256.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <memory>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#define NUV_HAVE_SHA_NI 1
#include <cpuid.h>
#include <immintrin.h>
#endif

#include "nuv/tool/file_access.h"

namespace nuv::set {
namespace {

constexpr std::array<std::uint32_t, 64> kRound = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

constexpr std::array<std::uint32_t, 8> kInitial = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                                   0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};

// Reads big-endian whatever the machine's byte order: bytes 61 62 63 80 give 0x61626380. Widening
// comes before the shift, as a byte would otherwise be promoted to a signed int.
std::uint32_t LoadBE32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

void ScalarBlocks(std::array<std::uint32_t, 8>& state, const std::uint8_t* blocks,
                  std::size_t count) {
  for (; count > 0; --count, blocks += 64) {
    std::array<std::uint32_t, 64> w;
    for (int i = 0; i < 16; ++i) w[i] = LoadBE32(blocks + 4 * i);
    // Extends the 16 words of the block to 64, each from the words 2, 7, 15 and 16 places back.
    for (int i = 16; i < 64; ++i) {
      const std::uint32_t s0 =
          std::rotr(w[i - 15], 7) ^ std::rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
      const std::uint32_t s1 = std::rotr(w[i - 2], 17) ^ std::rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
      w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    std::array<std::uint32_t, 8> v = state;
    for (int i = 0; i < 64; ++i) {
      const std::uint32_t s1 = std::rotr(v[4], 6) ^ std::rotr(v[4], 11) ^ std::rotr(v[4], 25);
      const std::uint32_t ch = (v[4] & v[5]) ^ (~v[4] & v[6]);
      const std::uint32_t t1 = v[7] + s1 + ch + kRound[i] + w[i];
      const std::uint32_t s0 = std::rotr(v[0], 2) ^ std::rotr(v[0], 13) ^ std::rotr(v[0], 22);
      const std::uint32_t maj = (v[0] & v[1]) ^ (v[0] & v[2]) ^ (v[1] & v[2]);
      const std::uint32_t t2 = s0 + maj;
      // Moves the working words down one place. The braces build a whole new array from the old
      // values before the assignment, so no word is read after being overwritten.
      v = {t1 + t2, v[0], v[1], v[2], v[3] + t1, v[4], v[5], v[6]};
    }
    for (int i = 0; i < 8; ++i) state[i] += v[i];
  }
}

#ifdef NUV_HAVE_SHA_NI
// The SHA extensions keep the state as two registers, ABEF and CDGH, and
// do two rounds an instruction; the message schedule rotates through four
// registers of four words, sha256msg1/msg2 making the next four of them.
__attribute__((target("sha,sse4.1"))) void ShaNiBlocks(std::array<std::uint32_t, 8>& state,
                                                       const std::uint8_t* blocks,
                                                       std::size_t count) {
  // Reverses the bytes within each 32-bit word, the vector form of LoadBE32.
  const __m128i byteSwap = _mm_set_epi64x(0x0c0d0e0f08090a0bLL, 0x0405060700010203LL);
  __m128i tmp = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&state[0]));     // DCBA
  __m128i state1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&state[4]));  // HGFE
  tmp = _mm_shuffle_epi32(tmp, 0xB1);                                             // CDAB
  state1 = _mm_shuffle_epi32(state1, 0x1B);                                       // EFGH
  __m128i state0 = _mm_alignr_epi8(tmp, state1, 8);                               // ABEF
  state1 = _mm_blend_epi16(state1, tmp, 0xF0);                                    // CDGH
  for (; count > 0; --count, blocks += 64) {
    const __m128i abef = state0, cdgh = state1;
    __m128i w[4];
#pragma GCC unroll 16
    for (int i = 0; i < 16; ++i) {
      // w is a ring of four groups: now holds message words 4i to 4i+3, loaded from the block for
      // i below 4 and prepared by earlier passes after that.
      __m128i& now = w[i % 4];
      if (i < 4)
        now = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(blocks + 16 * i)),
                               byteSwap);
      __m128i msg =
          _mm_add_epi32(now, _mm_loadu_si128(reinterpret_cast<const __m128i*>(&kRound[4 * i])));
      // The instruction returns the new ABEF, and the old ABEF serves as the new CDGH. The
      // registers thus swap roles here and swap back at the second call, which takes the upper two
      // words of msg.
      state1 = _mm_sha256rnds2_epu32(state1, state0, msg);
      // Completes group i+1, for groups 4 to 15. The alignr picks the words 7 places back: at i =
      // 3, words 9 to 12 for the new words 16 to 19.
      if (i >= 3 && i < 15) {
        __m128i& next = w[(i + 1) % 4];
        next = _mm_add_epi32(next, _mm_alignr_epi8(now, w[(i + 3) % 4], 4));
        next = _mm_sha256msg2_epu32(next, now);
      }
      msg = _mm_shuffle_epi32(msg, 0x0E);
      state0 = _mm_sha256rnds2_epu32(state0, state1, msg);
      // Starts group i+3 in the slot of group i-1, so it must follow the step above, which still
      // reads that slot's old words. At i = 12 group 11 turns into group 15, the last.
      if (i >= 1 && i < 13) {
        __m128i& before = w[(i + 3) % 4];
        before = _mm_sha256msg1_epu32(before, now);
      }
    }
    state0 = _mm_add_epi32(state0, abef);
    state1 = _mm_add_epi32(state1, cdgh);
  }
  tmp = _mm_shuffle_epi32(state0, 0x1B);        // FEBA
  state1 = _mm_shuffle_epi32(state1, 0xB1);     // DCHG
  state0 = _mm_blend_epi16(tmp, state1, 0xF0);  // DCBA
  state1 = _mm_alignr_epi8(state1, tmp, 8);     // HGFE
  _mm_storeu_si128(reinterpret_cast<__m128i*>(&state[0]), state0);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(&state[4]), state1);
}

// Read from CPUID itself: not every compiler's __builtin_cpu_supports
// knows "sha" (clang 14 refuses it).
bool HasShaNi() {
  // Both flags are needed, since ShaNiBlocks also uses SSE4.1 blends. A leaf the processor does
  // not offer makes the query return 0, which counts as no support.
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (!__get_cpuid(1, &a, &b, &c, &d) || !(c & bit_SSE4_1)) return false;
  if (!__get_cpuid_count(7, 0, &a, &b, &c, &d)) return false;
  return (b & bit_SHA) != 0;
}
#endif

Sha256Path BestPath() {
#ifdef NUV_HAVE_SHA_NI
  // CPUID is asked on the first call and the answer kept.
  static const bool shaNi = HasShaNi();
  if (shaNi) return Sha256Path::kShaNi;
#endif
  return Sha256Path::kScalar;
}

}  // namespace

bool Sha256PathAvailable(Sha256Path path) {
  return path != Sha256Path::kShaNi || BestPath() == Sha256Path::kShaNi;
}

Sha256::Sha256(Sha256Path path)
    : path_(path == Sha256Path::kAuto ? BestPath() : path), state_(kInitial) {}

void Sha256::Blocks(const std::uint8_t* blocks, std::size_t count) {
  if (count == 0) return;
#ifdef NUV_HAVE_SHA_NI
  if (path_ == Sha256Path::kShaNi) return ShaNiBlocks(state_, blocks, count);
#endif
  ScalarBlocks(state_, blocks, count);
}

void Sha256::Update(std::span<const std::uint8_t> bytes) {
  length_ += bytes.size();
  std::size_t at = 0;
  // Tops up a partial block first, as blocks must be compressed in stream order. On return fewer
  // than 64 bytes are buffered: 100 bytes leave 36, and 100 more fill that block with 28, compress
  // another and leave 8.
  if (buffered_ > 0) {
    const std::size_t take = std::min(bytes.size(), buffer_.size() - buffered_);
    std::copy_n(bytes.data(), take, buffer_.data() + buffered_);
    buffered_ += take;
    at = take;
    if (buffered_ < buffer_.size()) return;
    Blocks(buffer_.data(), 1);
    buffered_ = 0;
  }
  const std::size_t whole = (bytes.size() - at) / 64;
  Blocks(bytes.data() + at, whole);
  at += whole * 64;
  std::copy(bytes.begin() + static_cast<std::ptrdiff_t>(at), bytes.end(), buffer_.data());
  buffered_ = bytes.size() - at;
}

void Sha256::Update(std::string_view text) {
  Update(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

std::string Sha256::HexDigest() {
  // Taken before the padding goes through Update, which adds to length_.
  const std::uint64_t bits = length_ * 8;
  std::array<std::uint8_t, 72> tail{};
  tail[0] = 0x80;
  // Places the length so that the tail ends on a block boundary. With 3 bytes buffered, pad is 53
  // and 3 + 53 + 8 = 64; with 56, marker and length no longer fit, so pad is 64 and a second block
  // is filled, using all 72 bytes of tail.
  const std::size_t pad = (buffered_ < 56 ? 56 : 120) - buffered_;
  for (int i = 0; i < 8; ++i) tail[pad + i] = static_cast<std::uint8_t>(bits >> (56 - 8 * i));
  Update(std::span(tail.data(), pad + 8));
  std::string hex;
  static constexpr char kDigits[] = "0123456789abcdef";
  for (const std::uint32_t word : state_) {
    // Takes the highest four bits first and keeps leading zeros, so eight words give 64 digits.
    for (int shift = 28; shift >= 0; shift -= 4) hex.push_back(kDigits[(word >> shift) & 15]);
  }
  return hex;
}

std::string Sha256Hex(std::string_view bytes) {
  Sha256 hash;
  hash.Update(bytes);
  return hash.HexDigest();
}

std::optional<std::string> FileSha256(const std::string& path) {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(tool::OpenStdio(path, "rb"), std::fclose);
  if (!file) return std::nullopt;
  Sha256 hash;
  // 64 KiB is a whole number of blocks, so full pieces skip the hash's own buffer.
  std::vector<std::uint8_t> piece(1 << 16);
  std::size_t n = 0;
  while ((n = std::fread(piece.data(), 1, piece.size(), file.get())) > 0) {
    hash.Update(std::span(piece.data(), n));
  }
  // fread returns 0 at the end and on an error alike; without this test a partly read file would
  // get a digest.
  if (std::ferror(file.get())) return std::nullopt;
  return hash.HexDigest();
}

}  // namespace nuv::set

/* The codec's decoder arithmetic for every mode (docs/codec.md), kept to
 * fixed-width integers so that it runs the same on 8-bit and 64-bit
 * processors. */
#include "nuv_bank_decode.h"

/* Indexed by decoder->index, which nuv_bank_decode keeps within 0 to 88; the table's length and
   that clamp must change together. */
static const int16_t k_steps[89] = {
    7,     8,     9,     10,    11,    12,    13,    14,    16,    17,    19,   21,    23,
    25,    28,    31,    34,    37,    41,    45,    50,    55,    60,    66,   73,    80,
    88,    97,    107,   118,   130,   143,   157,   173,   190,   209,   230,  253,   279,
    307,   337,   371,   408,   449,   494,   544,   598,   658,   724,   796,  876,   963,
    1060,  1166,  1282,  1411,  1552,  1707,  1878,  2066,  2272,  2499,  2749, 3024,  3327,
    3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845,  8630,  9493, 10442, 11487,
    12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};

/* How each mode moves the step index, by code magnitude. */
static const int8_t k_move_mode0[8] = {-1, -1, -1, -1, 2, 4, 6, 8};
/* Differs from mode 0 only at magnitude 3, which leaves the index alone instead of lowering it. */
static const int8_t k_move_mode5[8] = {-1, -1, -1, 0, 2, 4, 6, 8};
/* Each move table needs one entry per magnitude, 2^(bits - 1): 16 here for 5-bit codes. The sign
   bit never takes part in the lookup. */
static const int8_t k_move_mode1[16] = {-1, -1, -1, -1, -1, -1, -1, 1, 2, 3, 5, 6, 7, 8, 9, 16};
static const int8_t k_move_mode2[32] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, 0, 1,
                                        2,  3,  4,  4,  5,  6,  6,  7,  7,  8, 8,
                                        9,  9,  10, 10, 11, 11, 11, 12, 24, 24};
static const int8_t k_move_mode3[64] = {
    -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 0,  0,  1,  2,  2,  3,  3,
    4,  4,  4,  5,  5,  6,  6,  6,  7,  7,  7,  8,  8,  8,  9,  9,  9,  9,  10, 10, 10, 10,
    11, 11, 11, 11, 12, 12, 12, 12, 12, 13, 13, 13, 13, 13, 14, 14, 14, 14, 32, 32};
static const int8_t k_move_mode4[128] = {
    -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
    -1, -1, -1, -1, -1, 0,  0,  0,  1,  1,  1,  2,  2,  2,  2,  3,  3,  3,  4,  4,  4,  4,
    5,  5,  5,  5,  5,  6,  6,  6,  6,  6,  7,  7,  7,  7,  7,  8,  8,  8,  8,  8,  8,  9,
    9,  9,  9,  9,  9,  10, 10, 10, 10, 10, 10, 10, 11, 11, 11, 11, 11, 11, 11, 11, 12, 12,
    12, 12, 12, 12, 12, 12, 12, 13, 13, 13, 13, 13, 13, 13, 13, 13, 14, 14, 14, 14, 14, 14,
    14, 14, 14, 14, 14, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 32, 32};
static const int8_t k_move_mode13[2] = {-1, 2};

int nuv_bank_decoder_init(nuv_bank_decoder* decoder, const void* payload, uint32_t bytes,
                          uint32_t frames, unsigned channels, unsigned mode) {
  uint8_t bits, shift;
  const int8_t* move;
  switch (mode) {
    case 0: bits = 4, shift = 3, move = k_move_mode0; break;
    case 1: bits = 5, shift = 4, move = k_move_mode1; break;
    case 2: bits = 6, shift = 5, move = k_move_mode2; break;
    case 3: bits = 7, shift = 6, move = k_move_mode3; break;
    /* The shift does not follow from the code width: modes 3 and 4 share 6, so the largest 8-bit
       code moves the predictor by 255/64 of a step, against 127/64 for 7 bits. */
    case 4: bits = 8, shift = 6, move = k_move_mode4; break;
    case 5: bits = 4, shift = 3, move = k_move_mode5; break;
    /* Only magnitudes 0 and 1 exist here, giving 1/8 and 3/8 of a step. */
    case 13: bits = 2, shift = 3, move = k_move_mode13; break;
    default: bits = 0, shift = 0, move = NULL; break;
  }
  /* The payload is not copied: it must stay in place for as long as the decoder, or a copy of it,
     is in use. */
  decoder->next = (const uint8_t*)payload;
  decoder->end = decoder->next + bytes;
  decoder->held = 0;
  decoder->held_bits = 0;
  decoder->bits = bits;
  decoder->shift = shift;
  decoder->channels = (uint8_t)channels;
  decoder->phase = 0;
  decoder->index_move = move;
  decoder->predictor[0] = decoder->predictor[1] = 0;
  decoder->index[0] = decoder->index[1] = 0;
  /* Zero values left makes nuv_bank_decode return before it reads the move table or divides by the
     channel count, either of which may be unusable here. */
  if (move == NULL || channels < 1 || channels > 2) {
    decoder->values_left = 0;
    return -1;
  }
  /* A bank's frame counts fit 32 bits; a stereo count past 2^31 frames
   * would not, and is cut to what the payload can hold anyway. */
  decoder->values_left =
      channels == 2 && frames > UINT32_MAX / 2 ? UINT32_MAX : frames * (uint32_t)channels;
  return 0;
}

/* Bit position, channel and predictor state all live in the decoder, so a prompt decoded in pieces
   gives the same samples as one decoded in a single call. */
size_t nuv_bank_decode(nuv_bank_decoder* decoder, int16_t* output, size_t max_frames) {
  uint8_t bits;
  uint16_t sign;
  size_t values = 0, room;
  /* A decoder whose start was refused gives nothing. */
  if (decoder->values_left == 0 || decoder->index_move == NULL) return 0;
  bits = decoder->bits;
  /* The top bit of a code is its sign and the rest its magnitude: for 4 bits the sign is 8 and the
     magnitude mask 7. */
  sign = (uint16_t)(1u << (bits - 1u));
  room = max_frames * decoder->channels;
  while (values < room && decoder->values_left > 0) {
    uint16_t code, magnitude;
    int32_t diff, p;
    int16_t index;
    const uint8_t c = decoder->phase;
    /* Codes run most significant bit first across byte boundaries; fewer
     * than `bits` bits are ever held, so 8 more always fit 16. */
    if (decoder->held_bits < bits) {
      if (decoder->next == decoder->end) {
        /* Clearing the count makes the end lasting: later calls return 0 at once, even if frames
           promised more samples. */
        decoder->values_left = 0;
        break;
      }
      decoder->held = (uint16_t)((decoder->held << 8) | NUV_BANK_READ_BYTE(decoder->next));
      decoder->next++;
      decoder->held_bits = (uint8_t)(decoder->held_bits + 8u);
    }
    decoder->held_bits = (uint8_t)(decoder->held_bits - bits);
    /* The oldest bits sit highest. With 5-bit codes, the first byte yields its top 5 bits and
       leaves 3; the next byte makes 11, of which 5 go and 6 stay, enough for another code without
       reading. */
    code = (uint16_t)((decoder->held >> decoder->held_bits) & ((1u << bits) - 1u));
    decoder->held = (uint16_t)(decoder->held & ((1u << decoder->held_bits) - 1u));

    magnitude = (uint16_t)(code & (sign - 1u));
    /* In mode 0 at index 0 (step 7), code 7 gives 15 * 7 >> 3 = 13 and code 11, magnitude 3 with
       the sign set, gives 49 >> 3 = 6, subtracted. The cast widens before the multiplication,
       since 255 * 32767 would overflow a 16-bit int. */
    diff = ((int32_t)(2 * magnitude + 1) * k_steps[decoder->index[c]]) >> decoder->shift;
    p = (code & sign) ? decoder->predictor[c] - diff : decoder->predictor[c] + diff;
    p = p < -32768 ? -32768 : (p > 32767 ? 32767 : p);
    /* The clamped value is what carries over, so the next difference starts from the sample
       actually output. */
    decoder->predictor[c] = p;
    /* Moved only after the difference is taken: a code is scaled by the step its predecessors
       chose. The sum needs a signed type, as index 0 with a move of -1 goes below zero before the
       clamp. */
    index = (int16_t)(decoder->index[c] + decoder->index_move[magnitude]);
    decoder->index[c] = (uint8_t)(index < 0 ? 0 : (index > 88 ? 88 : index));

    output[values++] = (int16_t)p;
    decoder->values_left--;
    /* Stereo codes alternate between the channels, each with its own predictor and index; mono
       stays on channel 0. */
    decoder->phase = (uint8_t)(decoder->channels == 2 ? c ^ 1u : 0u);
  }
  /* A payload that ran out inside a frame gives only its whole frames. */
  values -= values % decoder->channels;
  return values / decoder->channels;
}

size_t nuv_bank_decoder_skip(nuv_bank_decoder* decoder, uint32_t frames) {
  /* Room for 32 stereo frames; the samples must really be decoded, because each one depends on the
     state left by those before it. */
  int16_t scratch[2 * 32];
  size_t passed = 0;
  while (passed < frames) {
    const uint32_t left = frames - (uint32_t)passed;
    const size_t n = nuv_bank_decode(decoder, scratch, left < 32u ? left : 32u);
    /* The prompt or its payload has ended, so the result falls short of the request. */
    if (n == 0) break;
    passed += n;
  }
  return passed;
}

/* Relies on the table being ordered by prompt: it passes the lower numbers, then counts the run of
   equal ones. For prompts 0, 0, 2, asking for 2 gives the third entry and 1, while asking for 1
   stops at the same entry but gives NULL and 0. */
size_t nuv_bank_markers_of(const nuv_bank_marker* table, size_t count, unsigned prompt,
                           const nuv_bank_marker** first) {
  size_t i = 0, n = 0;
  while (i < count && table[i].prompt < prompt) ++i;
  while (i + n < count && table[i + n].prompt == prompt) ++n;
  *first = n > 0 ? &table[i] : NULL;
  return n;
}

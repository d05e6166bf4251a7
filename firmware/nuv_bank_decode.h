/*
 * Plays a prompt of a NuvAudio bank: a small, portable C99 decoder of the
 * ADPCM codec's every mode, with no allocation and no other dependency than
 * <stddef.h> and <stdint.h>. Copy this header and nuv_bank_decode.c into a
 * firmware beside the bank that `nuvaudio bank` wrote.
 *
 * Decode a prompt whole or in pieces of any size:
 *
 *   nuv_bank_decoder d;
 *   nuv_bank_decoder_init(&d, prompts_data + p->offset, p->bytes, p->frames,
 *                         p->channels, p->mode);
 *   while ((n = nuv_bank_decode(&d, buffer, 256)) > 0) play(buffer, n);
 *
 * Hooks, defined before including this header (or on the command line):
 *   NUV_BANK_DATA_ATTR   placement of the payload array, e.g. PROGMEM
 *   NUV_BANK_INDEX_ATTR  placement of the index table (default: none)
 *   NUV_BANK_READ_BYTE   how the decoder reads a payload byte, e.g.
 *                        pgm_read_byte when the payload is in PROGMEM
 *   NUV_BANK_ALIGNED     the payload array's alignment attribute
 */
#ifndef NUV_BANK_DECODE_H
#define NUV_BANK_DECODE_H

#include <stddef.h>
#include <stdint.h>

#ifndef NUV_BANK_DATA_ATTR
#define NUV_BANK_DATA_ATTR
#endif
#ifndef NUV_BANK_INDEX_ATTR
#define NUV_BANK_INDEX_ATTR
#endif
#ifndef NUV_BANK_READ_BYTE
#define NUV_BANK_READ_BYTE(address) (*(const uint8_t*)(address))
#endif
#ifndef NUV_BANK_ALIGNED
#if defined(__GNUC__) || defined(__clang__)
#define NUV_BANK_ALIGNED __attribute__((aligned(4)))
#else
#define NUV_BANK_ALIGNED
#endif
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* One prompt of a bank's index. `offset` counts from the bank's first
 * payload byte; `frames` is the exact sample count per channel, which the
 * payload alone does not tell (its last byte may hold padding codes). */
typedef struct nuv_bank_prompt {
  const char* name;
  uint32_t offset;
  uint32_t bytes;
  uint32_t frames;
  uint32_t sample_rate;
  uint8_t channels;
  uint8_t mode;
} nuv_bank_prompt;

/* A loop or cue marker of a prompt, from the master's smpl and cue
 * chunks. A bank's marker table (ID_markers, or ID_MARKERS for the binary
 * form) is ordered by prompt, each prompt's loops before its cues. */
#define NUV_BANK_LOOP 1
#define NUV_BANK_CUE 2
typedef struct nuv_bank_marker {
  uint16_t prompt;     /* the prompt's position in the index */
  uint8_t kind;        /* NUV_BANK_LOOP or NUV_BANK_CUE */
  uint8_t loop_type;   /* loops: 0 forward, 1 alternating, 2 backward */
  uint32_t start;      /* the first frame of the loop, or the cue's frame */
  uint32_t end;        /* loops: the last frame, inclusive; cues: start */
  uint32_t play_count; /* loops: times to play, 0 endless; cues: 0 */
  uint32_t id;         /* the cue's id, or the loop's cue id */
} nuv_bank_marker;

typedef struct nuv_bank_decoder {
  const uint8_t* next; /* the next payload byte */
  const uint8_t* end;
  uint32_t values_left; /* samples still to give, all channels */
  uint16_t held;        /* bits read but not yet decoded, at the bottom */
  uint8_t held_bits;
  uint8_t bits; /* code width of the mode */
  uint8_t shift;
  uint8_t channels;
  uint8_t phase; /* channel of the next value */
  const int8_t* index_move;
  int32_t predictor[2];
  uint8_t index[2];
} nuv_bank_decoder;

/* Starts decoding `bytes` of payload in codec `mode` (0, 1, 2, 3, 4, 5 or
 * 13) for `frames` frames of `channels` (1 or 2). Returns 0, or -1 for an
 * unknown mode or channel count (the decoder then gives nothing). */
int nuv_bank_decoder_init(nuv_bank_decoder* decoder, const void* payload, uint32_t bytes,
                          uint32_t frames, unsigned channels, unsigned mode);

/* Writes up to `max_frames` frames of interleaved samples and returns how
 * many; 0 once the prompt has been given whole (or its payload ran out). */
size_t nuv_bank_decode(nuv_bank_decoder* decoder, int16_t* output, size_t max_frames);

/* Decodes and drops up to `frames` frames (to start at a marker); returns
 * how many were passed. A decoder is a plain struct: to loop without
 * decoding from the start again, copy it when it stands at the loop's start
 * and copy it back after the loop's end. */
size_t nuv_bank_decoder_skip(nuv_bank_decoder* decoder, uint32_t frames);

/* The markers of prompt `prompt` in a bank's table of `count` markers:
 * sets *first to the first of them (or NULL) and returns how many. */
size_t nuv_bank_markers_of(const nuv_bank_marker* table, size_t count, unsigned prompt,
                           const nuv_bank_marker** first);

#ifdef __cplusplus
}
#endif

#endif /* NUV_BANK_DECODE_H */

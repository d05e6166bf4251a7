/*
 * The contract between NuvAudio and its two ADPCM codec libraries.
 *
 * Each codec library exports one entry of this type: the encoder library
 * "NuvAdpcmEnc" exports NuvAdpcm_enc, the decoder library "NuvAdpcmDec"
 * exports NuvAdpcm_dec. On 32-bit Windows the entries are __stdcall (the
 * callee removes its 24 bytes of arguments) and are exported as
 * "_NuvAdpcm_enc@24" and "_NuvAdpcm_dec@24". x64 Windows has one calling
 * convention (the compiler ignores __stdcall there) and no decoration, so
 * the 64-bit DLLs export plain "NuvAdpcm_enc" and "NuvAdpcm_dec", as does
 * ELF on Linux.
 *
 * Arguments, in order:
 *   interfaceId  NUVADPCM_INTERFACE (4); any other value is refused
 *   channels     1 or 2; values are interleaved, value j after a reset
 *                belongs to channel j mod channels
 *   codecMode    0, 1, 2, 3, 4, 5 or 13
 *   input        encoder: signed 16-bit samples in host order;
 *                decoder: ADPCM bytes
 *   count        encoder: number of 16-bit values; decoder: input bytes
 *   output       encoder: ADPCM bytes; decoder: signed 16-bit samples
 * Result: encoder, the ADPCM bytes written; decoder, the 16-bit values
 * written. Six zero arguments are the reset, which clears the calling
 * thread's coding state before a new stream. A call the entry cannot honour
 * writes nothing and returns 0.
 *
 * Room the caller guarantees at the output of each call: encoder, 2 bytes
 * per input value of the call; decoder, 8 bytes (four 16-bit values) per
 * input byte of the call. The caller streams, so the room is that of one
 * call, never that of the whole stream.
 */
#ifndef NUVADPCM_ENTRY_H
#define NUVADPCM_ENTRY_H

#include <stdint.h>

#if defined(_WIN32)
#define NUVADPCM_CALL __stdcall
#else
#define NUVADPCM_CALL
#endif

/* The interface value every call but the reset passes first. */
#define NUVADPCM_INTERFACE 4

/* Codec modes and the code width in bits each one uses. */
#define NUVADPCM_MODE_IMA4 0  /* format code 0x8001, 4 bits, raw IMA ADPCM */
#define NUVADPCM_MODE_5BIT 1  /* format code 0x8000, 5 bits */
#define NUVADPCM_MODE_6BIT 2  /* format code 0x8000, 6 bits */
#define NUVADPCM_MODE_7BIT 3  /* format code 0x8000, 7 bits */
#define NUVADPCM_MODE_8BIT 4  /* format code 0x8000, 8 bits */
#define NUVADPCM_MODE_4BIT 5  /* format code 0x8000, 4 bits */
#define NUVADPCM_MODE_2BIT 13 /* format code 0x8000, 2 bits */

#ifdef __cplusplus
extern "C" {
#endif

typedef int32_t(NUVADPCM_CALL* NuvAdpcmEntry)(int32_t interfaceId, int32_t channels,
                                              int32_t codecMode, const void* input, int32_t count,
                                              void* output);

#ifdef __cplusplus
}
#endif

#endif /* NUVADPCM_ENTRY_H */

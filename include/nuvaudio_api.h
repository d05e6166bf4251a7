/*
 * NuvAudio stream API: conversions between PCM WAV and the NuvAudio ADPCM
 * container from and to memory, file descriptors, stdio streams, paths and
 * callbacks, and sample-level encoding and decoding, with results returned
 * as values, and streaming coder objects. Nothing here shows a message, and
 * nothing keeps state between calls but those objects, each its own: every
 * call may run on any thread, at the same time as any other (one object on
 * one thread at a time).
 *
 * The four functions of nuvaudio.h are the path form of the same
 * conversion, with its failure shown as a message; they always encode in
 * codec mode 0.
 *
 * Versioning: NUV_API_VERSION is the version of this header; nuv_version()
 * tells the library's. Structs that carry a `size` member grow only at
 * their end: the caller sets `size` (nuv_options_init and nuv_result_init
 * do), and a library reads and writes no member past it, so a host built
 * against an older header works with a newer library and the other way
 * round.
 */
#ifndef NUVAUDIO_API_H
#define NUVAUDIO_API_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#if defined(_WIN32)
#if defined(NUVAUDIO_BUILDING)
#define NUV_EXPORT
#else
#define NUV_EXPORT __declspec(dllimport)
#endif
#define NUV_CALL __cdecl
#else
#define NUV_EXPORT __attribute__((visibility("default")))
#define NUV_CALL
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Major * 10000 + minor * 100 + patch. */
#define NUV_API_VERSION 10200

/* What a call ended with. The first five are the failures the path form
 * shows as messages; nuv_strerror gives each its text. */
typedef enum nuv_status {
  NUV_OK = 0,
  NUV_ERROR_OPEN_INPUT = 1,       /* "Cannot open input file" */
  NUV_ERROR_CREATE_OUTPUT = 2,    /* "Cannot create output file" */
  NUV_ERROR_INVALID_FORMAT = 3,   /* "Invalid input file format": see `reason` */
  NUV_ERROR_LOAD_LIBRARIES = 4,   /* "Failed to load conversion libraries." */
  NUV_ERROR_FILE_ACCESS = 5,      /* "Failed to read/write data, file access error." */
  NUV_ERROR_INVALID_ARGUMENT = 6, /* a null pointer, an unknown mode or flag, an
                                     output that cannot seek, a struct size too
                                     small, a WAV input to nuv_decode_samples */
  NUV_ERROR_CANCELLED = 7         /* the progress callback asked to stop */
} nuv_status;

/* Why an input was refused (NUV_ERROR_INVALID_FORMAT); stable numbers.
 * nuv_reason_code gives the stable text code ("fmt-bits"), nuv_reason_text
 * a line for a person. */
typedef enum nuv_reason {
  NUV_REASON_NONE = 0,
  NUV_REASON_SHORT_TAG = 1,
  NUV_REASON_UNKNOWN_TAG = 2,
  NUV_REASON_RIFF_TRUNCATED = 3,
  NUV_REASON_NOT_WAVE = 4,
  NUV_REASON_NO_DATA_CHUNK = 5,
  NUV_REASON_FMT_TRUNCATED = 6,
  NUV_REASON_FMT_NOT_PCM = 7,
  NUV_REASON_FMT_FLOAT = 8,
  NUV_REASON_FMT_EXTENSIBLE = 9,
  NUV_REASON_FMT_CHANNELS = 10,
  NUV_REASON_FMT_BITS = 11,
  NUV_REASON_DATA_EMPTY = 12,
  NUV_REASON_DATA_BEFORE_FMT = 13,
  NUV_REASON_CONTAINER_TRUNCATED = 14,
  NUV_REASON_CONTAINER_FORMAT_CODE = 15,
  NUV_REASON_CONTAINER_CHANNELS = 16,
  NUV_REASON_CONTAINER_BIT_WIDTH = 17,
  /* From 1.2, only from nuv_format_decode: */
  NUV_REASON_FMT_CODEC = 18,       /* a format tag none of 1, 2, 6, 7, 0x0011 */
  NUV_REASON_FMT_BLOCK_ALIGN = 19, /* block align, bits or channels that fit no block */
  NUV_REASON_DATA_STEP_INDEX = 20, /* an IMA block header's step index past 88 */
  NUV_REASON_DATA_PREDICTOR = 21   /* an MS ADPCM block's predictor past the coefficients */
} nuv_reason;

/* What a failure was, beyond its status, where the library knows. */
typedef enum nuv_detail {
  NUV_DETAIL_NONE = 0,
  NUV_DETAIL_READ_ERROR = 1,      /* a read failed; os_error tells why */
  NUV_DETAIL_WRITE_ERROR = 2,     /* a write or seek failed; os_error tells why */
  NUV_DETAIL_SAME_FILE = 3,       /* the output is the input under another name */
  NUV_DETAIL_ENCODER_LIBRARY = 4, /* the encoder library could not be loaded */
  NUV_DETAIL_DECODER_LIBRARY = 5, /* the decoder library could not be loaded */
  NUV_DETAIL_ENCODER_ENTRY = 6,   /* the encoder library lacks its entry */
  NUV_DETAIL_DECODER_ENTRY = 7,   /* the decoder library lacks its entry */
  NUV_DETAIL_CODEC_CONTRACT = 8,  /* a codec result outside its contract */
  NUV_DETAIL_TOO_LONG = 9,        /* the result cannot fit its 32-bit header field */
  NUV_DETAIL_NO_MEMORY = 10,
  NUV_DETAIL_NOT_SEEKABLE = 11, /* the output cannot move back for the header */
  /* Why an argument was refused (NUV_ERROR_INVALID_ARGUMENT): */
  NUV_DETAIL_UNKNOWN_MODE = 12,     /* codec_mode is not 0, 1, 2, 3, 4, 5 or 13 */
  NUV_DETAIL_NOT_CONTAINER = 13,    /* nuv_decode_samples was given a WAV file */
  NUV_DETAIL_MISSING_ARGUMENT = 14, /* a null pointer, callback, or a negative descriptor */
  NUV_DETAIL_CHANNELS = 15,         /* channels is not 1 or 2 */
  NUV_DETAIL_UNKNOWN_FLAG = 16,     /* a flag bit the call does not know */
  NUV_DETAIL_STRUCT_TOO_SMALL = 17  /* an options struct whose size is too small */
} nuv_detail;

typedef enum nuv_kind {
  NUV_KIND_UNKNOWN = 0, /* neither tag, or not read */
  NUV_KIND_WAV = 1,
  NUV_KIND_CONTAINER = 2
} nuv_kind;

/* Bits of nuv_result.fields: which header fields were read. */
#define NUV_FIELD_FORMAT_TAG 0x01u
#define NUV_FIELD_SUB_FORMAT 0x02u
#define NUV_FIELD_CHANNELS 0x04u
#define NUV_FIELD_SAMPLE_RATE 0x08u
#define NUV_FIELD_BITS 0x10u
#define NUV_FIELD_FORMAT_CODE 0x20u
#define NUV_FIELD_DATA_LENGTH 0x40u

/* Told the payload bytes read so far and the payload's length as its
 * header states it. A nonzero return stops the conversion with
 * NUV_ERROR_CANCELLED. Called on the converting thread. */
typedef int(NUV_CALL* nuv_progress_fn)(void* user, uint64_t payload_read,
                                       uint64_t payload_declared);

typedef struct nuv_options {
  uint32_t size;               /* sizeof(nuv_options) */
  int32_t codec_mode;          /* for encoding: 0 (default), 1, 2, 3, 4, 5 or 13 */
  const char* codec_directory; /* folder of the codec libraries; NULL: beside the library */
  nuv_progress_fn progress;    /* may be NULL */
  void* progress_user;
  /* From 1.2, for encoding: the encoder's decision delay, as for the
   * streaming coders below (0 to NUV_DECISION_DELAY_MAX; a larger one is
   * refused with NUV_ERROR_INVALID_ARGUMENT). 0, the default and what a
   * struct of an older `size` reads as, writes NuvAudio.dll's bytes. */
  uint32_t decision_delay;
} nuv_options;

typedef struct nuv_result {
  uint32_t size;       /* sizeof(nuv_result) */
  int32_t status;      /* nuv_status, as returned */
  int32_t reason;      /* nuv_reason; NUV_REASON_NONE when accepted */
  int32_t detail;      /* nuv_detail */
  int32_t os_error;    /* the system's error number behind `detail`, or 0 */
  int32_t kind;        /* nuv_kind of the input */
  uint32_t fields;     /* NUV_FIELD_* bits: the header fields below that were read */
  uint32_t format_tag; /* WAV "fmt " format tag */
  uint32_t sub_format; /* WAVE_FORMAT_EXTENSIBLE: first two bytes of the GUID */
  uint32_t channels;
  uint32_t sample_rate;
  uint32_t bits_per_sample; /* WAV bits per sample, or the container's bit width */
  uint32_t format_code;     /* container format code (0x8000 or 0x8001) */
  uint32_t data_length;     /* payload length the header states */
  int32_t codec_mode;       /* container input: its mode; WAV input: the mode encoded in */
  uint64_t bytes_read;      /* payload bytes read from the input */
  uint64_t bytes_written;   /* payload bytes written (the output header's length) */
} nuv_result;

/* Seek origins of nuv_io.seek. */
#define NUV_SEEK_SET 0
#define NUV_SEEK_CUR 1
#define NUV_SEEK_END 2

/* A byte stream of the caller's. An input needs `read`; `seek` and `tell`
 * are optional there (chunks are then read past instead of skipped). An
 * output needs `write` and `seek`, since its header is written last; `tell`
 * is optional. `read` returns the bytes read (0 at the end) or -1; `write`
 * returns the bytes written (all of them unless it fails) or -1; `seek`
 * returns the new position or -1; `tell` the position or -1. */
typedef struct nuv_io {
  void* user;
  int64_t(NUV_CALL* read)(void* user, void* buffer, size_t size);
  int64_t(NUV_CALL* write)(void* user, const void* buffer, size_t size);
  int64_t(NUV_CALL* seek)(void* user, int64_t offset, int whence);
  int64_t(NUV_CALL* tell)(void* user);
} nuv_io;

NUV_EXPORT uint32_t NUV_CALL nuv_version(void); /* as NUV_API_VERSION */
NUV_EXPORT void NUV_CALL nuv_options_init(nuv_options* options);
NUV_EXPORT void NUV_CALL nuv_result_init(nuv_result* result);

/* Conversions. The direction comes from the input's first four bytes, as in
 * nuvaudio.h. `options` and `result` may be NULL. Inputs are read from their
 * current position, only as far as their header's length, and are left
 * right after the last byte read. The output is written from its current
 * position (the io, fd and stdio forms; it must be able to move back there,
 * so a pipe, a socket or a stream opened for appending is refused with
 * NUV_ERROR_INVALID_ARGUMENT and NUV_DETAIL_NOT_SEEKABLE), or into a new
 * buffer or file. An input and output that are one file are refused with
 * NUV_ERROR_CREATE_OUTPUT and NUV_DETAIL_SAME_FILE. */
NUV_EXPORT int NUV_CALL nuv_convert_io(const nuv_io* input, const nuv_io* output,
                                       const nuv_options* options, nuv_result* result);
/* The output is a buffer from malloc, to be released with nuv_free; on
 * failure *output is NULL and *output_size 0. */
NUV_EXPORT int NUV_CALL nuv_convert_memory(const void* input, size_t input_size, void** output,
                                           size_t* output_size, const nuv_options* options,
                                           nuv_result* result);
/* Descriptors stay open and the caller's; the output must be seekable. */
NUV_EXPORT int NUV_CALL nuv_convert_fd(int input_fd, int output_fd, const nuv_options* options,
                                       nuv_result* result);
NUV_EXPORT int NUV_CALL nuv_convert_stdio(FILE* input, FILE* output, const nuv_options* options,
                                          nuv_result* result);
/* The path form of nuvaudio.h, with the result returned instead of shown. */
NUV_EXPORT int NUV_CALL nuv_convert_file(const char* input_path, const char* output_path,
                                         const nuv_options* options, nuv_result* result);

/* Reads only the header: kind, fields, and whether a conversion would
 * accept it (NUV_OK) or why not (NUV_ERROR_INVALID_FORMAT). The fd and io
 * forms leave an accepted input at its first payload byte. */
NUV_EXPORT int NUV_CALL nuv_probe_io(const nuv_io* input, nuv_result* result);
NUV_EXPORT int NUV_CALL nuv_probe_memory(const void* input, size_t input_size, nuv_result* result);
NUV_EXPORT int NUV_CALL nuv_probe_fd(int input_fd, nuv_result* result);
NUV_EXPORT int NUV_CALL nuv_probe_file(const char* input_path, nuv_result* result);

/* Sample-level coding for programs that hold PCM in memory. `samples` holds
 * `frames` frames of `channels` (1 or 2) interleaved signed 16-bit values in
 * host order. Encoding writes a whole container (header and payload), or
 * with NUV_PAYLOAD_ONLY the bare ADPCM payload, in options->codec_mode.
 * Decoding takes a whole container, or with NUV_PAYLOAD_ONLY a bare payload
 * whose mode and channels come from `options->codec_mode` and `channels`;
 * it writes interleaved 16-bit values (a buffer from malloc, *frames frames)
 * and fills the result's channels, sample_rate and codec_mode. The
 * container stores bytes, not samples: a mode-0 mono payload of n bytes
 * decodes to 2n values, so an odd count comes back one value longer (and
 * *frames counts whole frames of the values decoded). No samples encode to
 * a container with an empty payload. A WAV input to nuv_decode_samples is
 * refused with NUV_ERROR_INVALID_ARGUMENT and kind NUV_KIND_WAV. */
#define NUV_PAYLOAD_ONLY 0x1u
NUV_EXPORT int NUV_CALL nuv_encode_samples(const int16_t* samples, size_t frames, uint32_t channels,
                                           uint32_t sample_rate, uint32_t flags,
                                           const nuv_options* options, void** output,
                                           size_t* output_size, nuv_result* result);
NUV_EXPORT int NUV_CALL nuv_decode_samples(const void* input, size_t input_size, uint32_t channels,
                                           uint32_t flags, const nuv_options* options,
                                           int16_t** samples, size_t* frames, nuv_result* result);

/* Releases a buffer this library returned. */
NUV_EXPORT void NUV_CALL nuv_free(void* buffer);

/* Texts, from the library's one table of each; never NULL. */
NUV_EXPORT const char* NUV_CALL nuv_strerror(int status);
NUV_EXPORT const char* NUV_CALL nuv_reason_code(int reason);
NUV_EXPORT const char* NUV_CALL nuv_reason_text(int reason);
NUV_EXPORT const char* NUV_CALL nuv_detail_text(int detail);
/* The message the path form would show for `result` (e.g. "Cannot open
 * input file", an empty line, then `input_name`), NUL-terminated into
 * `buffer` as far as `buffer_size` allows; returns its full length. Empty
 * for success. */
NUV_EXPORT size_t NUV_CALL nuv_message(const nuv_result* result, const char* input_name,
                                       const char* output_name, char* buffer, size_t buffer_size);

/* The codec modes: bits per code of `mode` (2, 4, 5, 6, 7 or 8), or 0 for
 * no mode; the mode of a width (4 gives 0), or -1 for none. */
NUV_EXPORT int NUV_CALL nuv_mode_bits(int mode);
NUV_EXPORT int NUV_CALL nuv_mode_for_bits(int bits);

/* The folder the codec libraries are loaded from with `options`: its
 * codec_directory, or else the first folder of the library's own search that
 * holds them (on Linux the nuvaudio/ folder beside libnuvaudio.so, or for a
 * program that links the library in, the nuvaudio/ folder of the library
 * folder beside its bin/; on Windows the host program's folder), or the
 * first of those folders when none holds them. Empty only when the library
 * cannot tell its own place. NUL-terminated into `buffer` as far as `buffer_size`
 * allows; returns its full length. */
NUV_EXPORT size_t NUV_CALL nuv_codec_folder(const nuv_options* options, char* buffer,
                                            size_t buffer_size);

/* ---- Standard formats (1.2) ----------------------------------------------
 * G.711 and IMA ADPCM in the forms other players read, and CPython's
 * audioop forms of them; docs/formats.md gives each layout. These are plain
 * whole-buffer functions: they code in the library itself and never load
 * the codec libraries. */

typedef enum nuv_format {
  NUV_FORMAT_AUTO = 0,       /* decoding: a WAV of any form below, by its format tag */
  NUV_FORMAT_PCM_WAV = 1,    /* 16-bit PCM WAV (tag 1) */
  NUV_FORMAT_IMA_WAV = 2,    /* IMA ADPCM WAV (tag 0x0011), 4-bit blocks */
  NUV_FORMAT_ULAW_WAV = 3,   /* G.711 u-law WAV (tag 7) */
  NUV_FORMAT_ALAW_WAV = 4,   /* G.711 A-law WAV (tag 6) */
  NUV_FORMAT_IMA_RAW = 5,    /* raw IMA ADPCM, high nibble first (as codec mode 0) */
  NUV_FORMAT_IMA_RAW_LE = 6, /* raw IMA ADPCM, low nibble first (DVI/Intel order) */
  NUV_FORMAT_ULAW = 7,       /* raw G.711 u-law */
  NUV_FORMAT_ALAW = 8,       /* raw G.711 A-law */
  /* The container's bare ADPCM payload (as NUV_PAYLOAD_ONLY gives it), in
   * any codec mode: only the streaming coders (nuv_encoder_create) take
   * it; nuv_format_encode and nuv_format_decode refuse it. */
  NUV_FORMAT_PAYLOAD = 9,
  NUV_FORMAT_MS_WAV = 10 /* Microsoft ADPCM WAV (tag 2), 4-bit blocks */
} nuv_format;

/* The arithmetic of an IMA decoder, which the encoder models. PRODUCT:
 * ((2m+1)*step)>>3 (ffmpeg's IMA WAV reader, sox's raw IMA, codec mode 0);
 * SHIFT_ADD: the IMA reference's sum of shifted steps (sox's and
 * libsndfile's IMA WAV readers, audioop, ffmpeg's raw IMA readers). */
#define NUV_IMA_DEFAULT (-1) /* IMA WAV: SHIFT_ADD; raw IMA: PRODUCT */
#define NUV_IMA_PRODUCT 0
#define NUV_IMA_SHIFT_ADD 1
/* EITHER: encode with only the codes both arithmetics move alike, so that
 * every decoder of either kind gives the same samples (decodes as PRODUCT;
 * MS ADPCM: only the three coefficient pairs whose sums divide exactly,
 * decodes as FLOOR). */
#define NUV_IMA_EITHER 2
/* MS ADPCM's division of the prediction by 256. FLOOR: a shift (sox,
 * libsndfile; the default); TRUNCATE: toward zero (ffmpeg). */
#define NUV_MS_FLOOR 3
#define NUV_MS_TRUNCATE 4

#define NUV_ENCODER_SEARCH 0 /* the searching encoder (default) */
#define NUV_ENCODER_GREEDY 1 /* IMA: the reference encoder's codes */

typedef struct nuv_format_options {
  uint32_t size;              /* sizeof(nuv_format_options) */
  int32_t format;             /* nuv_format */
  int32_t arithmetic;         /* NUV_IMA_*: which decoder IMA codes are chosen for */
  int32_t encoder;            /* NUV_ENCODER_* */
  uint32_t block_align;       /* IMA/MS WAV: bytes per block; 0: samples_per_block or the default */
  uint32_t samples_per_block; /* IMA WAV: 8k+1 per channel; MS WAV: even for mono, >= 3 (e.g.
                                 32, 64, 128, 256, 512); 0: from block_align */
} nuv_format_options;

NUV_EXPORT void NUV_CALL nuv_format_options_init(nuv_format_options* options);

/* Encodes `frames` frames of `channels` (1 or 2) interleaved 16-bit values
 * into a whole file (WAV forms) or stream (raw forms) of options->format,
 * a buffer from malloc for nuv_free. A raw IMA stream starts from
 * predictor 0 and index 0; an odd count's last byte holds one code. A
 * block size that fits no IMA block, or a format of NUV_FORMAT_AUTO, is
 * refused with NUV_ERROR_INVALID_ARGUMENT, as is a count of values no
 * buffer can hold; a WAV whose frame count, data size or byte rate would
 * not fit its 32-bit field is refused with it and NUV_DETAIL_TOO_LONG
 * before any sample is read. */
NUV_EXPORT int NUV_CALL nuv_format_encode(const int16_t* samples, size_t frames, uint32_t channels,
                                          uint32_t sample_rate, const nuv_format_options* options,
                                          void** output, size_t* output_size, nuv_result* result);
/* Decodes a file or stream of options->format (NUV_FORMAT_AUTO: any WAV
 * form) into interleaved 16-bit values (malloc, *frames frames). Raw forms
 * take `channels`; a WAV's own channels, rate, tag, bits and data length go
 * into the result. A WAV with a "fact" chunk decodes to its frame count
 * where the blocks hold that many. IMA decodes with options->arithmetic,
 * by default SHIFT_ADD for WAV and PRODUCT for raw;
 * MS ADPCM with options->arithmetic's MS division (FLOOR by default).
 * Under NUV_FORMAT_AUTO an arithmetic that names none of the file's codec
 * is not applied: the file decodes with its codec's default. A refused file gives
 * NUV_ERROR_INVALID_FORMAT and its reason; decoded values that no buffer
 * can hold give NUV_ERROR_FILE_ACCESS and NUV_DETAIL_NO_MEMORY. */
NUV_EXPORT int NUV_CALL nuv_format_decode(const void* input, size_t input_size, uint32_t channels,
                                          const nuv_format_options* options, int16_t** samples,
                                          size_t* frames, nuv_result* result);

/* CPython 3.11 audioop's forms, byte for byte: `fragment` holds `length`
 * bytes of signed `width`-byte samples (1 to 4) in host order; `state` is
 * audioop's state tuple (predictor, step index), {0, 0} for None, updated.
 * lin2adpcm writes length/width/2 bytes; with `search` nonzero the codes are
 * chosen by a search under audioop's decoder (an odd last sample is then
 * not coded, and the state is the one audioop.adpcm2lin reaches). adpcm2lin
 * writes 2*length samples, ulaw2lin/alaw2lin `length`. Returns NUV_OK, or
 * NUV_ERROR_INVALID_ARGUMENT for a width outside 1-4, a length not a whole
 * number of samples, a state outside -32768..32767 / 0..88, or a null
 * pointer with a nonzero length. */
#define NUV_G711_ULAW 0
#define NUV_G711_ALAW 1
NUV_EXPORT int NUV_CALL nuv_audioop_lin2adpcm(const void* fragment, size_t length, int width,
                                              int32_t state[2], int search, uint8_t* output);
NUV_EXPORT int NUV_CALL nuv_audioop_adpcm2lin(const void* fragment, size_t length, int width,
                                              int32_t state[2], void* output);
NUV_EXPORT int NUV_CALL nuv_audioop_lin2g711(int law, const void* fragment, size_t length,
                                             int width, uint8_t* output);
NUV_EXPORT int NUV_CALL nuv_audioop_g7112lin(int law, const void* fragment, size_t length,
                                             int width, void* output);

/* ------------------------------------------------------------------------
 * Streaming coders (version 1.2, symbol version NUVAUDIO_1.2)
 *
 * `format` is an nuv_format: NUV_FORMAT_PAYLOAD, the container's bare
 * ADPCM payload in every codec mode, or any standard format of
 * nuv_format_encode (`mode` 0 for those; NUV_FORMAT_AUTO decodes any WAV
 * form by its tag). A standard format's stream holds exactly the bytes
 * nuv_format_encode writes for the same values and options, but for a WAV
 * form's header: a stream cannot know its length up front, so it begins
 * with a header of the final one's length whose RIFF size, data size and
 * "fact" frame count are 0xFFFFFFFF (a reader takes the data to the end of
 * the stream), and has no pad byte. After nuv_encoder_finish,
 * nuv_encoder_header gives the final header: an output that can seek
 * writes it over the first bytes and, when the data length
 * (nuv_encoder_result's data_length) is odd, appends one zero byte, and
 * is then nuv_format_encode's file byte for byte. nuv_format_decode and
 * the decoders read both forms. A WAV holds whole frames: a value short
 * of a frame at the end is dropped (raw forms code every value).
 *
 * An encoder takes interleaved signed 16-bit values (host order) in any
 * amounts and gives bytes; a decoder takes bytes in any amounts and gives
 * values (standard formats: whole frames, as nuv_format_decode). How the
 * input is cut never changes the output: pushing a stream
 * in pieces of any sizes gives the bytes (or values) of one push of all of
 * it. Each object holds its whole state, so objects are independent of one
 * another and of every other call; one object is used by one thread at a
 * time. Calls return an nuv_status: NUV_OK, NUV_ERROR_INVALID_ARGUMENT (a
 * null pointer, an unknown format, mode or channel count, an options
 * `size` too small, a delay past NUV_DECISION_DELAY_MAX, a block size or
 * arithmetic the format does not take, a push after finish),
 * NUV_ERROR_INVALID_FORMAT (a decoder's input its format refuses: a WAV
 * header, or a block header, nuv_format_decode would refuse;
 * nuv_decoder_result tells the reason, and the decoder refuses more) or
 * NUV_ERROR_FILE_ACCESS (memory ran out; the object then refuses to code
 * more with the same status, and what it made before can still be read).
 * ------------------------------------------------------------------------ */

/* Values per channel that the encoder's search may see past a code before
 * it commits the code. 0 is the codec entry's commit of each 64-value
 * call: the bytes NuvAudio.dll writes, and the conversions and
 * nuv_encode_samples with nuv_options at their default. A delay above 0
 * keeps the search's paths across those calls and commits a code only once
 * at least `delay` values follow it; the stream is read by the same
 * decoders. NUV_DECISION_DELAY_BEST is where the gain levels off on
 * recorded speech and music (docs/performance.md): the default of the tool
 * and of the Python package's payload coders. Memory grows with the delay
 * (about 0.75 kB per value of delay and channel in modes 0 and 13, 0.4 kB
 * in the others), never with the stream. */
#define NUV_DECISION_DELAY_BEST 128u
#define NUV_DECISION_DELAY_MAX 16384u

/* The standard formats' options are nuv_format_options' fields of the same
 * names, appended here (an options struct whose `size` ends before them
 * takes their defaults), so one struct holds all an object needs. The
 * delay applies to the search of raw IMA, which commits each run of 4096
 * values per channel once `delay` more follow it (0: nuv_format_encode's
 * bytes). IMA and MS ADPCM WAV blocks are searched whole and each header
 * restarts the decoder, so nothing past a block could change it: there
 * the delay changes nothing, nor for G.711, PCM or the greedy encoder. */
typedef struct nuv_coder_options {
  uint32_t size;              /* sizeof(nuv_coder_options) */
  uint32_t decision_delay;    /* 0 (the default): the DLL's bytes */
  int32_t arithmetic;         /* NUV_IMA_* / NUV_MS_*; NUV_IMA_DEFAULT by default */
  int32_t encoder;            /* NUV_ENCODER_* */
  uint32_t block_align;       /* IMA/MS WAV: as nuv_format_options */
  uint32_t samples_per_block; /* IMA/MS WAV: as nuv_format_options */
} nuv_coder_options;

typedef struct nuv_encoder nuv_encoder;
typedef struct nuv_decoder nuv_decoder;

NUV_EXPORT void NUV_CALL nuv_coder_options_init(nuv_coder_options* options);

/* A new encoder in *encoder (NULL on failure). `mode` is the payload's
 * codec mode (nuv_mode_for_bits gives the mode of a width), 0 for the
 * standard formats; `channels` 1 or 2; `sample_rate` goes into a WAV
 * header (the raw forms have none). `options` may be NULL: delay 0 and
 * nuv_format_options_init's choices. A WAV form's stream header is ready
 * to read at once. */
NUV_EXPORT int NUV_CALL nuv_encoder_create(nuv_encoder** encoder, int format, int mode,
                                           uint32_t channels, uint32_t sample_rate,
                                           const nuv_coder_options* options);
/* Encodes `count` more values (not necessarily whole frames); the bytes
 * that are ready wait for nuv_encoder_read. */
NUV_EXPORT int NUV_CALL nuv_encoder_push(nuv_encoder* encoder, const int16_t* samples,
                                         size_t count);
/* Ends the stream: commits every code left and readies the last bytes
 * (the last one padded with zero bits). Pushes are refused afterwards. */
NUV_EXPORT int NUV_CALL nuv_encoder_finish(nuv_encoder* encoder);
/* Moves up to `capacity` ready bytes into `buffer`; *size tells how many.
 * With a NULL buffer and capacity 0, *size tells how many are ready. */
NUV_EXPORT int NUV_CALL nuv_encoder_read(nuv_encoder* encoder, void* buffer, size_t capacity,
                                         size_t* size);
NUV_EXPORT void NUV_CALL nuv_encoder_destroy(nuv_encoder* encoder); /* NULL is ignored */
/* A WAV form's header: before nuv_encoder_finish the stream header the
 * bytes began with, after it the final one (real sizes and frame count),
 * of the same length. Copied into `buffer` as far as `capacity` allows;
 * *size tells its full length (with a NULL buffer and capacity 0, only the
 * length). NUV_ERROR_INVALID_ARGUMENT for a raw format or payload (no
 * header), and with NUV_DETAIL_TOO_LONG in nuv_encoder_result for a
 * stream whose sizes no 32-bit field holds (the stream form stays valid). */
NUV_EXPORT int NUV_CALL nuv_encoder_header(nuv_encoder* encoder, void* buffer, size_t capacity,
                                           size_t* size);
/* What the encoder has done: bytes_read (two per value taken),
 * bytes_written (the data bytes made, headers apart) and data_length as a
 * final header states it; a WAV form's format_tag, channels, sample_rate
 * and bits_per_sample. Returns the status of the last call that failed,
 * or NUV_OK. */
NUV_EXPORT int NUV_CALL nuv_encoder_result(const nuv_encoder* encoder, nuv_result* result);

/* A new decoder; the arguments as for nuv_encoder_create (the delay, the
 * encoder and the block size are an encoder's choices: a WAV header tells
 * its own). For WAV forms and NUV_FORMAT_AUTO, `channels` 0 takes the
 * header's; 1 or 2 refuses a header of other channels
 * (NUV_REASON_FMT_CHANNELS). `options->arithmetic` picks the decoder's, as
 * for nuv_format_decode. */
NUV_EXPORT int NUV_CALL nuv_decoder_create(nuv_decoder** decoder, int format, int mode,
                                           uint32_t channels, uint32_t sample_rate,
                                           const nuv_coder_options* options);
/* Decodes every complete code of `size` more bytes; a code cut by the end
 * of the bytes waits for the next push. A WAV form's header is taken as it
 * comes (only what is read of "fmt " and "fact" is kept, other chunks are
 * passed over however long), then the data chunk's bytes up to its stated
 * size; a refused header or block gives NUV_ERROR_INVALID_FORMAT. */
NUV_EXPORT int NUV_CALL nuv_decoder_push(nuv_decoder* decoder, const void* bytes, size_t size);
/* Ends the stream: bits left of a cut code are the last byte's padding and
 * are dropped; a WAV's short last block is decoded as nuv_format_decode
 * does, and a header cut short is refused (NUV_ERROR_INVALID_FORMAT).
 * Pushes are refused afterwards. */
NUV_EXPORT int NUV_CALL nuv_decoder_finish(nuv_decoder* decoder);
/* Moves up to `capacity` decoded values into `samples`; *count tells how
 * many. With NULL samples and capacity 0, *count tells how many are ready. */
NUV_EXPORT int NUV_CALL nuv_decoder_read(nuv_decoder* decoder, int16_t* samples, size_t capacity,
                                         size_t* count);
NUV_EXPORT void NUV_CALL nuv_decoder_destroy(nuv_decoder* decoder); /* NULL is ignored */
/* Where the decoder stands, as nuv_format_decode's result: the status and
 * reason of a refusal, the WAV header's fields once read (kind
 * NUV_KIND_WAV), bytes_read (data bytes taken) and bytes_written (two per
 * value given). Returns that status. */
NUV_EXPORT int NUV_CALL nuv_decoder_result(const nuv_decoder* decoder, nuv_result* result);

#ifdef __cplusplus
}
#endif

#endif /* NUVAUDIO_API_H */

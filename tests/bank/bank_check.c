/* Decodes every prompt of a generated bank with the portable decoder, in
 * pieces of a few sizes, and compares it with the codec library's samples
 * over the original's exact length. Built at test time, as a firmware would
 * build it: -std=c99 -Wall -Wextra -Werror.
 *
 *   bank_check REFERENCE.raw            (linked with the C bank)
 *   bank_check REFERENCE.raw BANK.bin   (built with -DNUV_CHECK_BIN)
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "bank.h"

/* Built byte by byte, so it works at any alignment and in either byte order. The casts come before
   the shifts because a top byte of 128 or more would not fit a shifted int. */
static uint32_t le32(const uint8_t* p) {
  return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

/* Any failure ends the program, so callers use the result unchecked; the buffer is theirs to free. */
static uint8_t* slurp(const char* path, long* size) {
  FILE* f = fopen(path, "rb");
  uint8_t* data;
  if (f == NULL || fseek(f, 0, SEEK_END) != 0 || (*size = ftell(f)) < 0) {
    fprintf(stderr, "cannot read %s\n", path);
    exit(1);
  }
  rewind(f);
  /* The extra byte keeps an empty file from asking for 0 bytes, for which malloc may return NULL
     and look like a failure. */
  data = (uint8_t*)malloc((size_t)*size + 1);
  if (data == NULL || fread(data, 1, (size_t)*size, f) != (size_t)*size) {
    fprintf(stderr, "cannot read %s\n", path);
    exit(1);
  }
  fclose(f);
  return data;
}

/* Decodes `p` in pieces of `piece` frames and compares with `expected`. */
static int check(const nuv_bank_prompt* p, const uint8_t* payload, const uint8_t* expected,
                 size_t piece) {
  /* Room for 4096 stereo frames, which is the largest piece a caller may ask for; static, so that
     16 KiB stay off the stack. */
  static int16_t buffer[2 * 4096];
  nuv_bank_decoder d;
  uint32_t done = 0;
  size_t n;
  if (nuv_bank_decoder_init(&d, payload, p->bytes, p->frames, p->channels, p->mode) != 0) {
    fprintf(stderr, "%s: refused\n", p->name);
    return 1;
  }
  while ((n = nuv_bank_decode(&d, buffer, piece)) > 0) {
    size_t i;
    /* Tested before the comparison, which would otherwise read past the buffer or past this
       prompt's part of the reference. */
    if (n > piece || done + n > p->frames) {
      fprintf(stderr, "%s: too many frames\n", p->name);
      return 1;
    }
    for (i = 0; i < n * p->channels; ++i) {
      /* Both tables are interleaved, the reference in bytes: with 37 stereo frames done, value 3
         of the piece is at (74 + 3) * 2 = 154. */
      const size_t at = ((size_t)done * p->channels + i) * 2;
      const int16_t want = (int16_t)(uint16_t)(expected[at] | expected[at + 1] << 8);
      if (buffer[i] != want) {
        fprintf(stderr, "%s (pieces of %u): value %u is %d, the codec gives %d\n", p->name,
                (unsigned)piece, (unsigned)(done * p->channels + i), buffer[i], want);
        return 1;
      }
    }
    done += (uint32_t)n;
  }
  /* The loop also ends when the decoder stops early, so the total is checked too. */
  if (done != p->frames) {
    fprintf(stderr, "%s: %u frames decoded, %u expected\n", p->name, (unsigned)done,
            (unsigned)p->frames);
    return 1;
  }
  return 0;
}

/* Plays each loop of `p` as a firmware would: skips to its start, keeps a
 * copy of the decoder there, decodes the loop, goes back to the copy and
 * decodes it again; both passes must give the codec library's samples. */
static int check_loops(const nuv_bank_prompt* p, const uint8_t* payload, const uint8_t* expected,
                       const nuv_bank_marker* markers, size_t count) {
  static int16_t buffer[2 * 4096];
  size_t k;
  for (k = 0; k < count; ++k) {
    const nuv_bank_marker* m = &markers[k];
    nuv_bank_decoder d, at_start;
    uint32_t length, pass, i;
    if (m->kind != NUV_BANK_LOOP) continue;
    /* The end frame belongs to the loop: 1200 to 2399 is 1200 frames. */
    length = m->end - m->start + 1;
    /* The loop must lie within the reference samples and fit the buffer in one call. */
    if (m->end >= p->frames || length > 4096) {
      fprintf(stderr, "%s: a loop past the prompt's frames\n", p->name);
      return 1;
    }
    /* The result is not looked at because main runs check on the same prompt first, and that has
       already seen it accepted. */
    nuv_bank_decoder_init(&d, payload, p->bytes, p->frames, p->channels, p->mode);
    if (nuv_bank_decoder_skip(&d, m->start) != m->start) {
      fprintf(stderr, "%s: cannot skip to the loop's start\n", p->name);
      return 1;
    }
    /* A struct assignment must carry the whole decoding state; if some were kept elsewhere, the
       second pass would differ. */
    at_start = d;
    for (pass = 0; pass < 2; ++pass) {
      if (nuv_bank_decode(&d, buffer, length) != length) {
        fprintf(stderr, "%s: the loop is cut short\n", p->name);
        return 1;
      }
      for (i = 0; i < length * p->channels; ++i) {
        const size_t at = ((size_t)m->start * p->channels + i) * 2;
        if (buffer[i] != (int16_t)(uint16_t)(expected[at] | expected[at + 1] << 8)) {
          fprintf(stderr, "%s: pass %u of the loop differs at value %u\n", p->name, (unsigned)pass,
                  (unsigned)i);
          return 1;
        }
      }
      d = at_start;
    }
  }
  return 0;
}

int main(int argc, char** argv) {
  /* The first fills the buffer, the second stops after each frame, and the third stops at uneven
     places: 8001 frames are 216 pieces of 37 and one of 9. */
  static const size_t pieces[] = {4096, 1, 37};
  long ref_size, at = 0;
  uint8_t* ref;
  const nuv_bank_prompt* index;
  const uint8_t* payloads;
  unsigned i, count = BANK_COUNT, decoded = 0, looped = 0;
  size_t k;
  const nuv_bank_marker* markers;
#ifdef NUV_CHECK_BIN
  /* This build takes its tables from the header's macros and its payloads from the file, so the
     two are compared entry by entry before either is used. */
  static const nuv_bank_prompt header_index[] = BANK_INDEX;
  static const nuv_bank_marker header_markers[] = BANK_MARKERS;
  long bin_size;
  uint8_t* bin;
  const uint8_t* table;
  if (argc != 3) return 2;
  bin = slurp(argv[2], &bin_size);
  /* The file's own index must say what the header's does: version 2, with
   * the marker table after the index. */
  if (memcmp(bin, "NUVB", 4) != 0 || bin[4] != 2 || bin[5] != 0 || le32(bin + 8) != count ||
      le32(bin + 12) != BANK_PAYLOAD_START || (unsigned long)bin_size != BANK_BIN_BYTES) {
    fprintf(stderr, "the binary bank's header disagrees with bank.h\n");
    return 1;
  }
  /* Entries of 20 bytes follow the 16-byte header, so entry 3 starts at 76. Channels and mode are
     single bytes at 16 and 17 of an entry. */
  for (i = 0; i < count; ++i) {
    const uint8_t* e = bin + 16 + 20 * i;
    const nuv_bank_prompt* h = &header_index[i];
    if (le32(e) != h->offset || le32(e + 4) != h->bytes || le32(e + 8) != h->frames ||
        le32(e + 12) != h->sample_rate || e[16] != h->channels || e[17] != h->mode) {
      fprintf(stderr, "entry %u of the binary bank disagrees with bank.h\n", i);
      return 1;
    }
  }
  /* With 11 prompts the marker table starts at 16 + 220 = 236. It opens with its row count and row
     size, 8 bytes, and the rows follow. */
  table = bin + 16 + 20 * count;
  if (le32(table) != BANK_MARKER_COUNT || le32(table + 4) != 20) {
    fprintf(stderr, "the binary bank's marker table disagrees with bank.h\n");
    return 1;
  }
  for (k = 0; k < BANK_MARKER_COUNT; ++k) {
    const uint8_t* e = table + 8 + 20 * k;
    const nuv_bank_marker* h = &header_markers[k];
    if ((unsigned)(e[0] | e[1] << 8) != h->prompt || e[2] != h->kind || e[3] != h->loop_type ||
        le32(e + 4) != h->start || le32(e + 8) != h->end || le32(e + 12) != h->play_count ||
        le32(e + 16) != h->id) {
      fprintf(stderr, "marker %u of the binary bank disagrees with bank.h\n", (unsigned)k);
      return 1;
    }
  }
  index = header_index;
  markers = header_markers;
  /* Prompt offsets count from the start of the payloads, not of the file, so both builds use them
     alike. */
  payloads = bin + BANK_PAYLOAD_START;
#else
  if (argc != 2) return 2;
  index = bank_index;
  markers = bank_markers;
  payloads = bank_data;
  /* Works on the array itself, not a pointer, so the size is the real one. */
  if (sizeof bank_data != BANK_DATA_BYTES) return 1;
#endif
  {
    /* A refused start gives nothing, however it is called. */
    nuv_bank_decoder refused;
    int16_t sample[2];
    /* The order matters: each refused init, for an unknown mode and then for three channels, is
       followed at once by a decode of the same object, which must give 0 frames. */
    if (nuv_bank_decoder_init(&refused, payloads, 1, 1, 1, 6) != -1 ||
        nuv_bank_decode(&refused, sample, 1) != 0 ||
        nuv_bank_decoder_init(&refused, payloads, 1, 1, 3, 0) != -1 ||
        nuv_bank_decode(&refused, sample, 1) != 0) {
      fprintf(stderr, "a refused decoder decoded\n");
      return 1;
    }
  }
  {
    /* The looped prompt's markers, as bank_fixture wrote them: its loop
     * first, then its cues in their order. */
    const nuv_bank_marker* m;
    /* The count is tested first, so the markers are read only when there are three. The lookup of
       a prompt without markers comes last because it replaces the pointer, with NULL. */
    if (nuv_bank_markers_of(markers, BANK_MARKER_COUNT, BANK_looped, &m) != 3 ||
        m[0].kind != NUV_BANK_LOOP || m[0].start != 1200 || m[0].end != 2399 ||
        m[0].play_count != 3 || m[0].id != 7 || m[0].loop_type != 0 || m[1].kind != NUV_BANK_CUE ||
        m[1].start != 1200 || m[1].end != 1200 || m[1].id != 7 || m[2].start != 50 ||
        m[2].id != 9 || nuv_bank_markers_of(markers, BANK_MARKER_COUNT, BANK_one, &m) != 0 ||
        m != NULL) {
      fprintf(stderr, "the marker table does not hold the looped prompt's markers\n");
      return 1;
    }
  }
  ref = slurp(argv[1], &ref_size);
  for (i = 0; i < count; ++i) {
    const nuv_bank_prompt* p = &index[i];
    uint32_t frames, channels;
    /* Each record of the reference is a frame count, a channel count and then the samples; the 8
       bytes of counts must be there before they are read. */
    if (at + 8 > ref_size) {
      fprintf(stderr, "the reference has fewer prompts than the bank\n");
      return 1;
    }
    frames = le32(ref + at);
    channels = le32(ref + at + 4);
    /* Must agree before the comparison, which steps through the reference by the index's counts. */
    if (frames != p->frames || channels != p->channels) {
      fprintf(stderr, "%s: the index says %u frames of %u channels, the original has %u of %u\n",
              p->name, (unsigned)p->frames, (unsigned)p->channels, (unsigned)frames,
              (unsigned)channels);
      return 1;
    }
    if (p->offset % 4 != 0) {
      fprintf(stderr, "%s: payload not aligned\n", p->name);
      return 1;
    }
    /* Each size decodes the whole prompt again from a fresh decoder. */
    for (k = 0; k < sizeof pieces / sizeof pieces[0]; ++k)
      if (check(p, payloads + p->offset, ref + at + 8, pieces[k]) != 0) return 1;
    {
      const nuv_bank_marker* m;
      const size_t n = nuv_bank_markers_of(markers, BANK_MARKER_COUNT, i, &m);
      if (n > 0 && check_loops(p, payloads + p->offset, ref + at + 8, m, n) != 0) return 1;
      looped += n > 0;
    }
    /* On to the next record: one mono frame takes 8 + 2 = 10 bytes. */
    at += 8 + 2L * frames * channels;
    decoded++;
  }
  /* Every record was matched to a prompt, so bytes left over mean the bank is short of some. */
  if (at != ref_size) {
    fprintf(stderr, "the reference has more prompts than the bank\n");
    return 1;
  }
  printf("%u prompts of mode %u decoded exactly, %u with loops played twice\n", decoded,
         (unsigned)index[0].mode, looped);
  free(ref);
#ifdef NUV_CHECK_BIN
  free(bin);
#endif
  return 0;
}

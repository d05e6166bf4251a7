#pragma once
// A prompt's audio as the bank and the review page need it: the samples of a
// WAV original, the payload of an ADPCM container, and the codec's own
// encoding and decoding of them through the library's sample-level API.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "nuv/prep/markers.h"

namespace nuv::prompts {

// A codec mode, as nuvaudio_api.h numbers them: 0, 1, 2, 3, 4, 5 or 13.
using CodecMode = std::int32_t;

// How reading an input ended. Every command says a refusal in these
// words (AudioStatusText), followed by the result's detail.
enum class AudioStatus : std::uint8_t {
  kOk,
  kCannotOpen,    // the file cannot be opened
  kNotAccepted,   // neither the converter nor libsndfile reads it
  kNotWav,        // a container where a WAV file is needed
  kNotContainer,  // a WAV file where a container is needed
  kCodec,         // the codec libraries are missing or broke their contract
  kReadFailed,    // libsndfile opened it, then a read failed
  kEmpty,         // no audio in it
  kTooLarge,      // too long to hold in memory
};

// The one text of each status: "not audio that nuvaudio reads".
const char* AudioStatusText(AudioStatus status);

// 16-bit interleaved samples (4- and 8-bit WAV samples widened as the
// encoder widens them).
struct Pcm {
  std::int32_t channels = 1;
  std::uint32_t sampleRate = 0;
  std::vector<std::int16_t> samples;
  std::uint64_t frames() const {
    return channels > 0 ? samples.size() / static_cast<unsigned>(channels) : 0;
  }
};

// A container's payload and what its header says about it.
struct Coded {
  CodecMode mode = 0;
  std::int32_t channels = 1;
  std::uint32_t sampleRate = 0;
  std::vector<std::uint8_t> payload;
};

// What a file holds, read whole; `isContainer` says which of the two is
// filled.
struct PromptFile {
  AudioStatus status = AudioStatus::kOk;
  std::string detail;  // why, for a person: the converter's or libsndfile's reason
  bool isContainer = false;
  bool prepared = false;  // read by libsndfile: pcm is what convert would encode
  Pcm pcm;                // WAV, or any other audio
  Coded coded;            // container
  // A WAV master's loops and cues (none for a container, which has no place
  // for them), at pcm's rate: nothing here resamples or trims.
  prep::MarkerRead markers;
  bool ok() const { return status == AudioStatus::kOk; }
};

// Reads any input the tool converts, whichever it is: a container's
// payload; a WAV file the converter accepts as the encoder widens it (a
// payload shorter than its header states is read as far as it goes, a
// trailing partial frame dropped); and anything else libsndfile reads
// (FLAC, 24-bit or float WAV, MP3, ...) through the preparation layer's
// reader, as convert prepares it with no option: its rate, at most two
// channels (more averaged), quantised to 16 bits with the fixed-seed
// dither, so that these are the very samples convert encodes.
PromptFile ReadPromptFile(const std::string& path);

// A 16-bit PCM WAV file of `pcm`, as the converter writes one (its 44-byte
// header); empty when the payload would not fit the header's 32-bit size.
std::vector<std::uint8_t> WavFileBytes(const Pcm& pcm);

// The samples of a PCM WAV payload of `bitsPerSample` (4, 8 or 16) as
// 16-bit values, widened as the encoder widens them; `samples` is replaced.
void WidenToPcm16(std::span<const std::uint8_t> payload, std::uint32_t bitsPerSample,
                  std::vector<std::int16_t>& samples);

// The payload the codec writes for `pcm` in `mode` with `decisionDelay`, as
// a conversion writes it. False when the codec libraries cannot be loaded
// or fail.
bool EncodePcm(const Pcm& pcm, CodecMode mode, std::uint32_t decisionDelay,
               std::vector<std::uint8_t>& payload);

// The codec's decoding of a whole payload: every value it yields, padding
// codes included (so possibly a value or a few past the original's end).
bool DecodePayload(const std::vector<std::uint8_t>& payload, CodecMode mode, std::int32_t channels,
                   std::vector<std::int16_t>& samples);

}  // namespace nuv::prompts

#pragma once
// Reads a WAV file's samples block by block for comparison, through the
// library's probe; 4- and 8-bit samples are widened as the encoder widens
// them. Memory stays the same whatever the file's length.

#include <cstdint>
#include <string>
#include <vector>

#include "common/files.h"
#include "nuvaudio_api.h"

namespace nuv::cli {

class WavSampleReader {
 public:
  // False with `error` set when the file cannot be opened or is not a WAV
  // file the converter accepts.
  bool Open(const std::string& path, std::string& error);
  // The same for an input already opened and probed (`header` is what
  // Probe said of it), so that a caller that looked first walks the
  // file's chunks once.
  bool Open(OpenedInput input, const nuv_result& header, const std::string& path,
            std::string& error);

  std::uint32_t channels() const { return header_.channels; }
  std::uint32_t sampleRate() const { return header_.sample_rate; }
  std::uint32_t bitsPerSample() const { return header_.bits_per_sample; }

  // Up to `frames` whole frames into `samples` (interleaved, 16-bit): the
  // count read, 0 at the end of the payload present (at most what the
  // header declares; a trailing partial frame is dropped). False with
  // `error` set when a read fails.
  bool Read(std::size_t frames, std::vector<std::int16_t>& samples, std::string& error);

  // Serves `samples` (interleaved, already decoded) instead of a file's:
  // a container or a file only libsndfile reads is decoded whole first.
  void Hold(std::vector<std::int16_t> samples, std::uint32_t channels, std::uint32_t sampleRate,
            std::uint32_t bitsPerSample);

 private:
  std::vector<std::int16_t> held_;
  std::size_t heldAt_ = 0;
  bool holding_ = false;
  OpenedInput input_;
  nuv_result header_{};
  std::uint64_t left_ = 0;  // payload bytes not read yet
  std::vector<std::uint8_t> bytes_;
  std::size_t carried_ = 0;  // bytes of a frame split by the last read, at the front of bytes_
};

}  // namespace nuv::cli

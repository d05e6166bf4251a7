#pragma once
// Encoding prepared samples through the library's sample-level coding,
// exactly as a conversion of a 16-bit WAV file would, and decoding the
// result back.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "nuv/prep/width.h"

namespace nuv::prep {

class Codec {
 public:
  // Codes with the libraries of `directory`, or those the library finds,
  // encoding with `decisionDelay` (0: NuvAudio.dll's bytes).
  explicit Codec(const std::string& directory = {}, std::uint32_t decisionDelay = 0);
  ~Codec();
  Codec(const Codec&) = delete;
  Codec& operator=(const Codec&) = delete;

  // False once a call found the codec libraries missing.
  bool loaded() const;

  // The container a conversion would write for these samples in `mode`,
  // or nullopt when the codec failed or the payload would not fit the
  // header's 32-bit length.
  std::optional<std::vector<std::uint8_t>> Encode(std::span<const std::int16_t> samples,
                                                  std::uint32_t channels, std::uint32_t rate,
                                                  int mode) const;
  // The 16-bit values a container decodes to (its header read as a
  // conversion reads it), or nullopt.
  std::optional<std::vector<std::int16_t>> Decode(std::span<const std::uint8_t> container) const;

  // Encode, then Decode, compared with the input.
  std::optional<Trial> RoundTrip(std::span<const std::int16_t> samples, std::uint32_t channels,
                                 std::uint32_t rate, int mode) const;

 private:
  void Note(int status) const;
  struct Binding;
  std::unique_ptr<Binding> binding_;
};

}  // namespace nuv::prep

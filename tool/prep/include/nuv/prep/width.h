#pragma once
// The codec width for a file: a fixed mode, or the narrowest width whose
// round trip through the codec meets a quality target, within a size bound.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

namespace nuv::prep {

// The codec modes from the narrowest code to the widest; mode 5 codes 4 bits
// too and is left out, since mode 0 is the 4-bit mode every player knows.
struct WidthMode {
  int mode;
  int bits;
};
inline constexpr std::array<WidthMode, 6> kWidthModes = {
    {{13, 2}, {0, 4}, {1, 5}, {2, 6}, {3, 7}, {4, 8}}};

// How close a decoded signal is to what was encoded, over the encoded
// length.
struct Fidelity {
  double snrDb = 0;            // +infinity for an exact round trip
  std::int32_t peakError = 0;  // largest |decoded - original|, in 16-bit steps
};

Fidelity Compare(std::span<const std::int16_t> original, std::span<const std::int16_t> decoded);

// One encoding of a file: the whole container and its decoded values.
struct Trial {
  int mode = 0;
  std::vector<std::uint8_t> container;  // "Audi", header and payload
  Fidelity fidelity;
  bool measured = true;  // false: encoded only, `fidelity` not filled
};

// Encodes interleaved 16-bit samples in a mode and decodes them back; empty
// when the codec could not.
using RoundTrip = std::function<std::optional<Trial>(int mode)>;

struct WidthTarget {
  std::optional<double> snrDb;            // at least this round-trip SNR
  std::optional<std::uint64_t> maxBytes;  // the whole output at most this long
};

struct WidthChoice {
  std::optional<Trial> trial;  // empty: the codec failed
  bool snrMet = true;
  bool bytesMet = true;
  int trials = 0;  // encodings made to choose
};

// With an SNR target: the narrowest width that meets it and fits the size
// bound. With a size bound alone: the widest width that fits it. When no
// width meets both, the one that comes closest (the widest that fits, or the
// narrowest when none fits), flagged as missing its target.
WidthChoice ChooseWidth(const WidthTarget& target, const RoundTrip& roundTrip);

}  // namespace nuv::prep

#pragma once
// libsoxr over a stream of frames, for inputs read a piece at a time: only
// the output rate's audio is ever held whole.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct soxr;  // libsoxr's own handle

namespace nuv::prep {

// How far the resampler goes up: the span of the tool's own --rate range
// (1000 Hz to 768000 Hz). Past it libsoxr's filter design and its output
// grow with the ratio (a 1 Hz input taken to 600000 Hz does not finish),
// while no recording needs it. Down it goes any way: its cost follows the
// input.
inline constexpr std::uint32_t kMaxUpsampling = 768;

// Whether the resampler takes `from` to `to`.
constexpr bool ResamplerServes(std::uint32_t from, std::uint32_t to) {
  return from > 0 && to > 0 &&
         (to <= from || static_cast<std::uint64_t>(to) <= std::uint64_t{from} * kMaxUpsampling);
}

// Why the resampler does not take `from` to `to`, for a person: "1 Hz to
// 44100 Hz: ...".
std::string ResampleRefusal(std::uint32_t from, std::uint32_t to);

class Resampler {
 public:
  // SOXR_HQ, or SOXR_VHQ with `veryHigh`; the same rate passes frames on.
  // Throws std::runtime_error for rates the resampler does not serve.
  Resampler(std::uint32_t from, std::uint32_t to, std::uint32_t channels, bool veryHigh);
  ~Resampler();
  Resampler(const Resampler&) = delete;
  Resampler& operator=(const Resampler&) = delete;

  // Appends what `count` interleaved frames give to `out`.
  void Process(const float* frames, std::size_t count, std::vector<float>& out);
  // Appends the rest, once every frame has been given.
  void Finish(std::vector<float>& out);

 private:
  std::uint32_t from_, to_, channels_;
  ::soxr* soxr_ = nullptr;
};

}  // namespace nuv::prep

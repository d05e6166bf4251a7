#pragma once
// libsoxr over a stream of frames, for inputs read a piece at a time: only
// the output rate's audio is ever held whole.

#include <cstddef>
#include <cstdint>
#include <vector>

struct soxr;  // libsoxr's own handle

namespace nuv::prep {

class Resampler {
 public:
  // SOXR_HQ, or SOXR_VHQ with `veryHigh`; the same rate passes frames on.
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

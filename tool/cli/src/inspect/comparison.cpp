/*
 * Walks two sample streams in equal blocks and sums squares as it goes; the ratio in decibels is
 * worked out afterwards from those sums alone. Both streams are read to their ends so that the
 * frame counts are true, but only the common part enters the sums.
 */
#include "inspect/comparison.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace nuv::cli {
namespace {

// Frames compared at a time.
constexpr std::size_t kBlockFrames = 1 << 15;

}  // namespace

double Comparison::SnrDb() const {
  if (comparedFrames == 0) return std::numeric_limits<double>::quiet_NaN();
  // Tested before the signal, so two silent streams give +inf and not -inf.
  if (errorPower == 0) return std::numeric_limits<double>::infinity();
  if (signalPower == 0) return -std::numeric_limits<double>::infinity();
  return 10.0 * std::log10(signalPower / errorPower);
}

bool CompareFiles(WavSampleReader& reference, WavSampleReader& other, Comparison& result,
                  std::string& error) {
  result = Comparison{};
  // The other file's samples are divided by this count too, so both must have the same number of
  // channels.
  const unsigned channels = reference.channels();
  std::vector<std::int16_t> ref, oth;
  bool refDone = false, othDone = false;
  while (!refDone || !othDone) {
    if (!refDone && !reference.Read(kBlockFrames, ref, error)) return false;
    if (!othDone && !other.Read(kBlockFrames, oth, error)) return false;
    if (refDone) ref.clear();
    if (othDone) oth.clear();
    // An empty block marks the end of a stream; the longer one is still read, for its length.
    refDone = refDone || ref.empty();
    othDone = othDone || oth.empty();
    result.referenceFrames += ref.size() / channels;
    result.otherFrames += oth.size() / channels;
    const std::size_t count = std::min(ref.size(), oth.size());
    for (std::size_t i = 0; i < count; ++i) {
      const std::int32_t r = ref[i];
      // Widened first: 32767 against -32768 differs by 65535, too much for 16 bits.
      const std::int32_t diff = static_cast<std::int32_t>(oth[i]) - r;
      result.signalPower += static_cast<double>(r) * r;
      result.errorPower += static_cast<double>(diff) * diff;
      result.peakError = std::max(result.peakError, static_cast<std::uint32_t>(std::abs(diff)));
    }
  }
  result.comparedFrames = std::min(result.referenceFrames, result.otherFrames);
  result.lengthDifference = static_cast<std::int64_t>(result.otherFrames) -
                            static_cast<std::int64_t>(result.referenceFrames);
  const double count = static_cast<double>(result.comparedFrames) * channels;
  if (count > 0) result.rmsError = std::sqrt(result.errorPower / count);
  return true;
}

}  // namespace nuv::cli

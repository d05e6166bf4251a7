#pragma once
// How far one file's samples are from a reference's, block by block.

#include <cstdint>
#include <string>
#include <vector>

#include "conversion/wav_samples.h"

namespace nuv::cli {

struct Comparison {
  std::uint64_t referenceFrames = 0;
  std::uint64_t otherFrames = 0;
  std::uint64_t comparedFrames = 0;   // the common length
  double signalPower = 0;             // sum of squared reference samples
  double errorPower = 0;              // sum of squared differences
  std::uint32_t peakError = 0;        // largest |difference|, 16-bit units
  double rmsError = 0;                // over the compared samples
  std::int64_t lengthDifference = 0;  // other's frames less the reference's

  // Same length and no sample differs.
  bool identical() const { return errorPower == 0 && lengthDifference == 0; }
  // 10 log10(signal / error) over the common length: +inf for no error,
  // -inf for a silent reference, NaN when there is no common length.
  double SnrDb() const;
};

// Compares the two files block by block: memory stays flat however long
// they are. False with `error` set when a read fails.
bool CompareFiles(WavSampleReader& reference, WavSampleReader& other, Comparison& result,
                  std::string& error);

}  // namespace nuv::cli

#pragma once
// Conditioning for telephone players: the speech band, no DC, and short
// fades so that a prompt neither starts nor ends with a click. Each works in
// place on float audio at its own rate and is deterministic.

#include <cstdint>

#include "nuv/prep/audio.h"

namespace nuv::prep {

// The band kept by BandLimit: a 4th-order Butterworth high-pass at `lowHz`
// and a 4th-order Butterworth low-pass at `highHz` (bilinear transform with
// the cut-offs pre-warped, so each is -3.01 dB at its edge exactly and falls
// by 24 dB an octave beyond it). A `highHz` at or above 0.45 of the rate
// leaves the top open; a `lowHz` of 0 the bottom.
struct Band {
  double lowHz = 0;
  double highHz = 0;
};

// Whether the band can be applied at `rate`: 0 <= low < high, and something
// of it lies under the Nyquist frequency.
bool BandFits(const Band& band, std::uint32_t rate);

// Filters every channel forward in time (causal, like the line it stands
// for), from a state at rest.
void BandLimit(Audio& audio, const Band& band);

// Takes each channel's offset out with a 2nd-order Butterworth high-pass at
// kDcCutHz, forward in time. Not the mean: an offset that stops where the
// recording's digital silence starts would turn that silence into an offset
// of its own, which no silence trimming could then find.
inline constexpr double kDcCutHz = 20.0;
void RemoveDc(Audio& audio);

// Raised-cosine fades over the first and the last `ms` milliseconds (or half
// the file, if it is shorter than two fades).
void Fade(Audio& audio, double ms);

}  // namespace nuv::prep

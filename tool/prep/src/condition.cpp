/*
 * Conditions interleaved float audio in place: band limiting, DC removal and fades at both ends.
 * The two filters share one path, in which a cut-off becomes second-order sections that are run
 * over one channel at a time. The fade works on whole frames and needs no filter.
 */
#include "nuv/prep/condition.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <vector>

namespace nuv::prep {
namespace {

// One second-order section, direct form I in double precision.
struct Biquad {
  double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
};

// The two sections of a 4th-order Butterworth filter: its poles lie pi/8
// and 3pi/8 off the negative real axis, Q = 1 / (2 cos(angle)); the product
// of the two Qs is 1/sqrt(2), the -3 dB of the cut-off.
constexpr std::array<double, 2> kButterworth4Q = {0.54119610014619698, 1.3065629648763766};

// At a quarter of the rate with q = 0.5, cosw is 0, alpha 1 and a0 2: the low-pass gets b = 0.25,
// 0.5, 0.25 and a1 = a2 = 0, a gain of 1 for a constant. The high-pass has b1 = -2 * b0, so its b
// terms sum to 0 and a constant dies out.
Biquad Section(double hz, std::uint32_t rate, double q, bool highPass) {
  const double w = 2 * std::numbers::pi * hz / rate;
  const double cosw = std::cos(w);
  const double alpha = std::sin(w) / (2 * q);
  const double a0 = 1 + alpha;
  Biquad s;
  if (highPass) {
    s.b0 = (1 + cosw) / 2 / a0;
    s.b1 = -(1 + cosw) / a0;
  } else {
    s.b0 = (1 - cosw) / 2 / a0;
    s.b1 = (1 - cosw) / a0;
  }
  s.b2 = s.b0;
  s.a1 = -2 * cosw / a0;
  s.a2 = (1 - alpha) / a0;
  return s;
}

std::vector<Biquad> Sections(const Band& band, std::uint32_t rate) {
  std::vector<Biquad> sections;
  if (band.lowHz > 0) {
    for (const double q : kButterworth4Q) sections.push_back(Section(band.lowHz, rate, q, true));
  }
  // An upper edge near or past half the rate gets no low-pass: at 44100 Hz the limit is 19845, so
  // a band up to 20000 Hz is left open at the top.
  if (band.highHz < 0.45 * rate) {
    for (const double q : kButterworth4Q) sections.push_back(Section(band.highHz, rate, q, false));
  }
  return sections;
}

// The history starts at silence and belongs to one channel, so a call must cover that channel from
// start to end. Feedback uses the unrounded double `y`, not the float stored.
void Run(const Biquad& s, Audio& audio, std::uint32_t channel) {
  double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
  for (std::size_t i = channel; i < audio.samples.size(); i += audio.channels) {
    const double x = audio.samples[i];
    const double y = s.b0 * x + s.b1 * x1 + s.b2 * x2 - s.a1 * y1 - s.a2 * y2;
    x2 = x1;
    x1 = x;
    y2 = y1;
    y1 = y;
    audio.samples[i] = static_cast<float>(y);
  }
}

}  // namespace

bool BandFits(const Band& band, std::uint32_t rate) {
  // The upper edge may lie above half the rate, where Sections skips it; the lower edge may not,
  // as its high-pass is always built when above 0.
  return rate > 0 && std::isfinite(band.lowHz) && std::isfinite(band.highHz) && band.lowHz >= 0 &&
         band.lowHz < band.highHz && band.lowHz < 0.5 * rate;
}

void BandLimit(Audio& audio, const Band& band) {
  if (!BandFits(band, audio.rate)) return;
  const std::vector<Biquad> sections = Sections(band, audio.rate);
  for (std::uint32_t c = 0; c < audio.channels; ++c) {
    for (const Biquad& s : sections) Run(s, audio, c);
  }
}

void RemoveDc(Audio& audio) {
  if (audio.rate == 0) return;
  // A single section with Q = 1/sqrt(2) is a 2nd-order Butterworth high-pass.
  const Biquad blocker = Section(kDcCutHz, audio.rate, std::numbers::sqrt2 / 2, true);
  for (std::uint32_t c = 0; c < audio.channels; ++c) Run(blocker, audio, c);
}

void Fade(Audio& audio, double ms) {
  const std::size_t frames = audio.frames();
  // Written as a negation so that a NaN length also returns here.
  if (frames == 0 || !(ms > 0)) return;
  const std::size_t length =
      std::min(frames / 2, static_cast<std::size_t>(std::llround(ms * audio.rate / 1000.0)));
  for (std::size_t f = 0; f < length; ++f) {
    // Half a Hann window, from 0 at the outermost sample towards 1.
    const double g = 0.5 - 0.5 * std::cos(std::numbers::pi * static_cast<double>(f) / length);
    for (std::uint32_t c = 0; c < audio.channels; ++c) {
      float& head = audio.samples[f * audio.channels + c];
      float& tail = audio.samples[(frames - 1 - f) * audio.channels + c];
      head = static_cast<float>(head * g);
      tail = static_cast<float>(tail * g);
    }
  }
}

}  // namespace nuv::prep

#include "nuv/prep/width.h"

#include <cmath>
#include <cstdlib>
#include <limits>

namespace nuv::prep {

Fidelity Compare(std::span<const std::int16_t> original, std::span<const std::int16_t> decoded) {
  Fidelity fidelity;
  double signal = 0;
  double noise = 0;
  for (std::size_t i = 0; i < original.size(); ++i) {
    const double x = original[i];
    // A decode shorter than the input counts its missing values as silence.
    const double y = i < decoded.size() ? decoded[i] : 0.0;
    signal += x * x;
    noise += (x - y) * (x - y);
    const auto error = static_cast<std::int32_t>(std::abs(x - y));
    if (error > fidelity.peakError) fidelity.peakError = error;
  }
  if (noise == 0) {
    fidelity.snrDb = std::numeric_limits<double>::infinity();
  } else if (signal == 0) {
    fidelity.snrDb = -std::numeric_limits<double>::infinity();
  } else {
    fidelity.snrDb = 10.0 * std::log10(signal / noise);
  }
  return fidelity;
}

WidthChoice ChooseWidth(const WidthTarget& target, const RoundTrip& roundTrip) {
  WidthChoice choice;
  auto fits = [&](const Trial& trial) {
    return !target.maxBytes || trial.container.size() <= *target.maxBytes;
  };
  if (target.snrDb) {
    // Narrowest first: the first width that meets the target is the answer.
    std::optional<Trial> widestFitting;
    for (const WidthMode& m : kWidthModes) {
      std::optional<Trial> trial = roundTrip(m.mode);
      ++choice.trials;
      if (!trial) return choice;
      if (!fits(*trial)) break;  // every wider width is larger still
      if (trial->fidelity.snrDb >= *target.snrDb) {
        choice.trial = std::move(trial);
        return choice;
      }
      widestFitting = std::move(trial);
    }
    choice.snrMet = false;
    if (widestFitting) {
      choice.trial = std::move(widestFitting);
    } else {
      choice.bytesMet = false;
      choice.trial = roundTrip(kWidthModes.front().mode);
      ++choice.trials;
    }
    return choice;
  }
  // A size bound alone: widest first, the first that fits is the best
  // quality the bound allows.
  for (auto it = kWidthModes.rbegin(); it != kWidthModes.rend(); ++it) {
    std::optional<Trial> trial = roundTrip(it->mode);
    ++choice.trials;
    if (!trial) return choice;
    if (fits(*trial) || std::next(it) == kWidthModes.rend()) {
      choice.bytesMet = fits(*trial);
      choice.trial = std::move(trial);
      return choice;
    }
  }
  return choice;
}

}  // namespace nuv::prep

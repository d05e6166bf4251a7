#pragma once
// The active speech level of ITU-T P.56, method B: the level of speech
// while it is active, as telephone networks measure prompts.

#include <optional>

#include "nuv/prep/audio.h"

namespace nuv::prep {

struct SpeechLevel {
  double activeDbov = 0;    // the active speech level
  double longTermDbov = 0;  // the power over the whole file
  double activity = 0;      // the active fraction, 0..1
};

// dBov: decibels relative to the overload point, a square wave at full
// scale (so a full-scale sine is -3.01 dBov). Channels are measured as one
// signal, their mean. nullopt for silence and for audio too short to hold a
// measurable stretch of speech.
std::optional<SpeechLevel> MeasureSpeechLevel(const Audio& audio);

}  // namespace nuv::prep

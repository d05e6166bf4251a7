// Every codec mode's format, for the core's own sources: the search builds
// its per-mode kernels from these at compile time.
#pragma once

#include "nuv/adpcm/core.h"

namespace nuv::adpcm::detail {

// Every mode's width, reconstruction shift and index table (docs/codec.md).
// Mode 0 is standard IMA ADPCM. The 0x8000 tables follow one rule, tuned on
// speech and music: a code whose reconstruction is x steps moves the index
// by round(g * log(x / x0) / log(1.1)), at least -1 (the step table grows
// by about 1.1 per entry, so the step moves towards x / x0 times itself).
// From 5 bits on, the top codes, which say the residual overran the range,
// jump further: onsets then cost a sample or two instead of five, which is
// what kept the wider codes from gaining on plucked music.
inline constexpr CodeFormat kModes[] = {
    {0, 4, 3, {-1, -1, -1, -1, 2, 4, 6, 8}},
    // 5 bits: x0 = 0.9, g = 1.2; top code +16.
    {1, 5, 4, {-1, -1, -1, -1, -1, -1, -1, 1, 2, 3, 5, 6, 7, 8, 9, 16}},
    // 6 bits: x0 = 0.6, g = 1; two top codes +24.
    {2, 6, 5, {-1, -1, -1, -1, -1, -1, -1, -1, -1, 0,  1,  2,  3,  4,  4,  5,
               6,  6,  7,  7,  8,  8,  9,  9,  10, 10, 11, 11, 11, 12, 24, 24}},
    // 7 bits: x0 = 0.5, g = 1; two top codes +32.
    {3, 7, 6, {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 0,
               0,  1,  2,  2,  3,  3,  4,  4,  4,  5,  5,  6,  6,  6,  7,  7,
               7,  8,  8,  8,  9,  9,  9,  9,  10, 10, 10, 10, 11, 11, 11, 11,
               12, 12, 12, 12, 12, 13, 13, 13, 13, 13, 14, 14, 14, 14, 32, 32}},
    // 8 bits: the range is four steps (shift 6, not 7), x0 = 0.9, g = 1;
    // two top codes +32.
    {4, 8, 6, {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
               -1, -1, -1, -1, -1, -1, -1, -1, 0,  0,  0,  1,  1,  1,  2,  2,  2,  2,  3,
               3,  3,  4,  4,  4,  4,  5,  5,  5,  5,  5,  6,  6,  6,  6,  6,  7,  7,  7,
               7,  7,  8,  8,  8,  8,  8,  8,  9,  9,  9,  9,  9,  9,  10, 10, 10, 10, 10,
               10, 10, 11, 11, 11, 11, 11, 11, 11, 11, 12, 12, 12, 12, 12, 12, 12, 12, 12,
               13, 13, 13, 13, 13, 13, 13, 13, 13, 14, 14, 14, 14, 14, 14, 14, 14, 14, 14,
               14, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 32, 32}},
    // 4 bits: IMA with a steady step on the code just below one step.
    {5, 4, 3, {-1, -1, -1, 0, 2, 4, 6, 8}},
    // 2 bits: reconstructions of 1/8 and 3/8 of a step, the step settling
    // about three times the residual's size.
    {13, 2, 3, {-1, 2}},
};

inline constexpr size_t kModeCount = sizeof kModes / sizeof kModes[0];

}  // namespace nuv::adpcm::detail

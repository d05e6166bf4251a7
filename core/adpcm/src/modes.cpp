/*
 * Finds a mode's format by scanning the table, as mode numbers have gaps.
 */
#include "modes.h"

namespace nuv::adpcm {

const CodeFormat* FindMode(int32_t codecMode) noexcept {
  for (const CodeFormat& m : detail::kModes) {
    if (m.mode == codecMode) return &m;
  }
  return nullptr;
}

}  // namespace nuv::adpcm

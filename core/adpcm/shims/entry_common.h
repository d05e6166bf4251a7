// What the two entries share: the checks every call passes before it may
// touch memory, and the rule that a new stream starts when the mode or the
// channel count changes.
#pragma once

#include <cstdint>

#include "nuv/adpcm/core.h"
#include "nuvadpcm_entry.h"

// The entries are the only symbols the libraries show: everything else is
// hidden by default, and the .def file (Windows) or the version script (ELF)
// names exactly one export.
#if defined(_WIN32)
#define NUV_ADPCM_ENTRY extern "C"
#else
#define NUV_ADPCM_ENTRY extern "C" __attribute__((visibility("default")))
#endif

namespace nuv::adpcm {

inline bool IsReset(int32_t interfaceId, int32_t channels, int32_t codecMode, const void* input,
                    int32_t count, const void* output) {
  return interfaceId == 0 && channels == 0 && codecMode == 0 && input == nullptr && count == 0 &&
         output == nullptr;
}

// The mode of a call the entry can honour, or nullptr.
inline const CodeFormat* AcceptCall(int32_t interfaceId, int32_t channels, int32_t codecMode,
                                    const void* input, int32_t count, const void* output) {
  if (interfaceId != NUVADPCM_INTERFACE) return nullptr;
  if (channels != 1 && channels != 2) return nullptr;
  if (count < 0) return nullptr;
  if (count > 0 && (input == nullptr || output == nullptr)) return nullptr;
  return FindMode(codecMode);
}

// One thread's stream: its coding state and the parameters it was started
// with. A call with other parameters than the stream's begins a new stream
// rather than reading leftover state of another width or channel layout.
template <typename State>
struct Stream {
  State state{};
  int32_t mode = -1;
  int32_t channels = 0;

  void Follow(int32_t codecMode, int32_t channelCount) {
    if (mode != codecMode || channels != channelCount) {
      state = State{};
      mode = codecMode;
      channels = channelCount;
    }
  }
};

// Runs the part of a call both entries share: a reset clears the stream, a
// call the entry cannot honour is refused, any other readies the stream.
// Returns the mode to code with, or nullptr when the entry returns 0 at once.
template <typename State>
const CodeFormat* BeginCall(Stream<State>& stream, int32_t interfaceId, int32_t channels,
                            int32_t codecMode, const void* input, int32_t count,
                            const void* output) {
  if (IsReset(interfaceId, channels, codecMode, input, count, output)) {
    stream = {};
    return nullptr;
  }
  const CodeFormat* format = AcceptCall(interfaceId, channels, codecMode, input, count, output);
  if (format != nullptr) stream.Follow(codecMode, channels);
  return format;
}

}  // namespace nuv::adpcm

// Coders that take their input in any amounts: the encoder and decoder of
// one stream of a codec mode, holding every state between calls. Bytes and
// samples do not depend on how the input is cut.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "nuv/adpcm/core.h"

namespace nuv::adpcm {

// The values per channel the search may look past a code before it
// commits it. 0 is the codec entry's horizon: the search runs over each
// host block of 64 values and commits it whole, so the bytes are those the
// codec libraries write.
inline constexpr size_t kEntryBlockValues = 64;
// The longest delay the library accepts: its backpointers per channel stay
// under 18 MB (mode 0's three paths per index).
inline constexpr size_t kMostDecisionDelay = 16384;

class StreamEncoder {
 public:
  StreamEncoder(const CodeFormat& format, uint32_t channels, size_t delay,
                const SearchParams& params = {});
  ~StreamEncoder();
  StreamEncoder(const StreamEncoder&) = delete;
  StreamEncoder& operator=(const StreamEncoder&) = delete;

  // Encodes `count` more interleaved values; appends the bytes that are
  // whole to `out`.
  void Push(const int16_t* values, size_t count, std::vector<uint8_t>& out);
  // Commits every code left and appends the last bytes, the last one padded
  // with zero bits. The encoder then starts a new stream.
  void Finish(std::vector<uint8_t>& out);
  // The bytes the encoder holds for its search, whatever the stream's length.
  size_t HeldBytes() const;

 private:
  void Emit(std::vector<uint8_t>& out);

  CodeFormat format_;
  uint32_t channels_;
  size_t delay_;
  SearchParams params_;
  // Delay 0: the values of the host block being gathered.
  EncoderState entry_{};
  std::array<int16_t, kEntryBlockValues> block_{};
  size_t held_ = 0;
  // Above 0: one search per channel, the codes each committed and not yet
  // interleaved, and the channel of the next value in and out.
  std::array<std::unique_ptr<DelayedSearch>, 2> search_;
  std::array<std::vector<uint8_t>, 2> committed_;
  std::array<size_t, 2> taken_{};
  uint32_t phaseIn_ = 0;
  uint32_t phaseOut_ = 0;
  std::vector<int32_t> split_;
  // Codes packed most significant bit first across calls.
  uint32_t acc_ = 0;
  uint32_t bits_ = 0;
};

class StreamDecoder {
 public:
  StreamDecoder(const CodeFormat& format, uint32_t channels, SearchPath path = SearchPath::kAuto)
      : format_(format), channels_(channels), path_(path) {}

  // Decodes every complete code of `count` more bytes, keeping a cut code's
  // bits for the next call; appends the values to `out`.
  void Push(const uint8_t* bytes, size_t count, std::vector<int16_t>& out);

 private:
  CodeFormat format_;
  uint32_t channels_;
  SearchPath path_;
  DecoderState state_{};
};

}  // namespace nuv::adpcm

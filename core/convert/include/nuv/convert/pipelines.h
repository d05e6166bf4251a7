#pragma once
// The two pipelines between a payload in a file and the codec entries.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <istream>
#include <ostream>
#include <stdexcept>

#include "nuv/convert/result.h"
#include "nuv/formats/audio_params.h"
#include "nuvadpcm_entry.h"

namespace nuv {

// Bytes of the codec's own input per call: 16-bit PCM for the encoder (64
// values), ADPCM bytes for the decoder.
inline constexpr std::uint32_t kCodecBlockBytes = 128;

// A codec result outside what the entry contract allows
// (FailureDetail::kCodecContract), or a result that no 32-bit header field
// can hold (kTooLong). Reported like every conversion failure.
class ConversionError : public std::runtime_error {
 public:
  ConversionError(FailureDetail detail, const char* what)
      : std::runtime_error(what), detail_(detail) {}
  FailureDetail detail() const { return detail_; }

 private:
  FailureDetail detail_;
};

// Thrown when the progress callback asks to stop.
class ConversionCancelled : public std::exception {
 public:
  const char* what() const noexcept override { return "conversion cancelled"; }
};

// Told the payload bytes read so far and the declared payload length, as
// they are read; returning false stops the run with ConversionCancelled.
using PayloadProgress =
    std::function<bool(std::uint64_t payloadBytesRead, std::uint64_t payloadDeclared)>;

// What a pipeline run moved: payload bytes read from the input and bytes
// written to the output (the output header's length).
struct PipelineCounts {
  std::uint64_t read = 0;
  std::uint32_t written = 0;
};

// Reads the WAV payload (`dataLength` bytes, or as many as the file holds),
// widens 4- and 8-bit samples to 16 bits, encodes it in `codecMode` in blocks
// of kCodecBlockBytes and writes the ADPCM bytes.
PipelineCounts EncodeWavData(NuvAdpcmEntry encoder, std::istream& input, CodecMode codecMode,
                             std::int32_t bitsPerSample, std::int32_t channels,
                             std::uint32_t dataLength, std::ostream& output,
                             const PayloadProgress& progress = {});

// EncodeWavData with a search that sees `decisionDelay` values per channel
// (1 to the codec core's kMostDecisionDelay) past each code before it
// commits it, run in this library instead of through the encoder entry,
// which commits each call whole. The bytes are those of the codec core's
// stream encoder fed every whole 16-bit value of the payload; the memory
// held grows with the delay, never with the payload.
PipelineCounts EncodeWavDataDelayed(CodecMode codecMode, std::size_t decisionDelay,
                                    std::istream& input, std::int32_t bitsPerSample,
                                    std::int32_t channels, std::uint32_t dataLength,
                                    std::ostream& output, const PayloadProgress& progress = {});

// Reads the container payload (`dataLength` bytes, or as many as the file
// holds), decodes it in blocks of kCodecBlockBytes and writes the 16-bit PCM.
PipelineCounts DecodeContainerData(NuvAdpcmEntry decoder, std::istream& input, CodecMode codecMode,
                                   std::int32_t channels, std::uint32_t dataLength,
                                   std::ostream& output, const PayloadProgress& progress = {});

}  // namespace nuv

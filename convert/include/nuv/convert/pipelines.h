#pragma once
// The two pipelines between a payload in a file and the codec entries.

#include <cstdint>
#include <functional>
#include <istream>
#include <ostream>
#include <stdexcept>

#include "nuv/formats/audio_params.h"
#include "nuvadpcm_entry.h"

namespace nuv {

// Bytes of the codec's own input per call: 16-bit PCM for the encoder (64
// values), ADPCM bytes for the decoder.
inline constexpr std::uint32_t kCodecBlockBytes = 128;

// A codec result outside what the entry contract allows, or a result that no
// 32-bit header field can hold. Reported like every conversion failure.
class ConversionError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Told the payload bytes read so far, as they are read.
using PayloadProgress = std::function<void(std::uint64_t payloadBytesRead)>;

// Reads the WAV payload (`dataLength` bytes, or as many as the file holds),
// widens 4- and 8-bit samples to 16 bits, encodes it in blocks of
// kCodecBlockBytes and writes the ADPCM bytes. On return `dataLength` holds
// the number of ADPCM bytes written; the result is the payload bytes read.
std::uint64_t EncodeWavData(NuvAdpcmEntry encoder, std::istream& input, CodecMode codecMode,
                            std::int32_t bitsPerSample, std::int32_t channels,
                            std::uint32_t& dataLength, std::ostream& output,
                            const PayloadProgress& progress = {});

// Reads the container payload (`dataLength` bytes, or as many as the file
// holds), decodes it in blocks of kCodecBlockBytes and writes the 16-bit PCM.
// On return `dataLength` holds the number of PCM bytes written; the result is
// the payload bytes read.
std::uint64_t DecodeContainerData(NuvAdpcmEntry decoder, std::istream& input,
                                  CodecMode codecMode, std::int32_t channels,
                                  std::uint32_t& dataLength, std::ostream& output,
                                  const PayloadProgress& progress = {});

}  // namespace nuv

#pragma once
// The two pipelines between a payload in a file and the codec entries.

#include <cstdint>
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

// Reads the WAV payload (`dataLength` bytes, or as many as the file holds),
// widens 4- and 8-bit samples to 16 bits, encodes it in blocks of
// kCodecBlockBytes and writes the ADPCM bytes in one write. On return
// `dataLength` holds the number of ADPCM bytes written.
void EncodeWavData(NuvAdpcmEntry encoder, std::istream& input, CodecMode codecMode,
                   std::int32_t bitsPerSample, std::int32_t channels,
                   std::uint32_t& dataLength, std::ostream& output);

// Reads the container payload (`dataLength` bytes, or as many as the file
// holds), decodes it in blocks of kCodecBlockBytes and writes the 16-bit PCM
// in one write. On return `dataLength` holds the number of PCM bytes written.
void DecodeContainerData(NuvAdpcmEntry decoder, std::istream& input, CodecMode codecMode,
                         std::int32_t channels, std::uint32_t& dataLength,
                         std::ostream& output);

// The same, through the process-wide codec binding.
void EncodeWavData(std::istream& input, CodecMode codecMode, std::int32_t bitsPerSample,
                   std::int32_t channels, std::uint32_t& dataLength, std::ostream& output);
void DecodeContainerData(std::istream& input, CodecMode codecMode, std::int32_t channels,
                         std::uint32_t& dataLength, std::ostream& output);

// Widening of packed PCM to signed 16-bit values, in sample order.
// 4-bit: two samples per byte, high nibble first, n -> (n - 8) * 4096.
// 8-bit: u -> (u - 128) * 256.
void Widen4To16(const std::uint8_t* in, std::size_t bytes, std::int16_t* out);
void Widen8To16(const std::uint8_t* in, std::size_t bytes, std::int16_t* out);

}  // namespace nuv

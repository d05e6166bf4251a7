#pragma once
// The properties the standard formats' fuzz target holds the C API to
// (nuv_format_encode/decode, nuv_audioop_*), shared with the regression
// replay. Empty string: every property held; otherwise what broke.

#include <cstddef>
#include <cstdint>
#include <string>

namespace nuv::fuzz {

// Layout of an input: byte 0 picks the job (its low 2 bits: decode,
// encode and decode back, audioop) and the channels (bit 2); byte 1 the
// format and byte 2 the IMA arithmetic and encoder; bytes 3-4 a block size
// (little-endian; 0: the default, below 0x100: an index into the standard
// samples-per-block list, else block_align); the rest is the file, stream
// or 16-bit samples.
inline constexpr std::size_t kFormatsPrefixBytes = 5;
inline constexpr std::uint8_t kFormatsJobDecode = 0;
inline constexpr std::uint8_t kFormatsJobRoundTrip = 1;
inline constexpr std::uint8_t kFormatsJobAudioop = 2;
inline constexpr std::uint8_t kFormatsFlagStereo = 0x04;

// Decode: any bytes in any format give either a refusal with a status and
// reason of their kind or values whose count agrees with the layout (a WAV
// as its header and "fact" allow, a raw stream as its size), and a WAV read
// by NUV_FORMAT_AUTO gives what its own format gives.
// Round trip: random PCM encodes in every format and block size to what
// the layout promises (sizes, headers, each IMA block's first sample) and
// decodes back to as many frames (PCM exactly, G.711 to the codes' levels,
// IMA's EITHER target alike in both arithmetics).
// audioop: lin2adpcm and adpcm2lin of every width from random states give
// the sizes promised, states in range, and the state lin2adpcm returns is
// the one adpcm2lin reaches on its output.
std::string CheckFormats(const std::uint8_t* data, std::size_t size);

// The streaming coders (nuv_encoder_*, nuv_decoder_*) on the same inputs:
// the job byte's round trip encodes the body as 16-bit samples, any other
// job decodes it. Bits 3-7 of byte 0 seed the cut points (and pick a WAV
// decoder's channels: 0, 1 or 2), bits 5-7 of byte 2 the largest piece of
// a decode, bits 6-7 of byte 2 the decision delay (0, 1, 64, 700). In
// pieces or in one push the outcome, reason and output are the same, and
// they are nuv_format_decode's, or (delay 0, the final header written over
// the stream header) nuv_format_encode's file; the stream form decodes.
std::string CheckStreamFormats(const std::uint8_t* data, std::size_t size);

// Writes the target's seeds into `directory` (one file per format and job).
bool WriteFormatsSeeds(const std::string& directory);

}  // namespace nuv::fuzz

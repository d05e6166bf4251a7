#pragma once
// The properties the fuzz targets hold the code to. Each check runs one input
// and returns an empty string when every property held, otherwise what broke.
// The fuzz targets abort on a non-empty answer; the regression test replays
// kept inputs through the same checks.

#include <cstddef>
#include <cstdint>
#include <string>

#include "nuvadpcm_entry.h"

namespace nuv::fuzz {

// DetectInputFormat on arbitrary bytes, with both chunk walks: the result
// agrees with the first tag, every value it reports is one the readers
// allow, the input stands at the first payload byte, and a second run gives
// the same answer.
std::string CheckDetect(const std::uint8_t* data, std::size_t size);

// Layout of a codec input: byte 0 picks the mode, byte 1 the channels and the
// direction, bytes 2 and 3 seed the cuts; the rest is the codec's input.
inline constexpr std::size_t kCodecPrefixBytes = 4;
inline constexpr std::uint8_t kCodecFlagStereo = 0x01;
inline constexpr std::uint8_t kCodecFlagEncode = 0x02;
inline constexpr std::uint8_t kCodecFlagBadCall = 0x04;

// Every mode the entries accept (the first kAcceptedModes), then values they
// must refuse.
inline constexpr std::int32_t kCodecModes[] = {0, 1, 2, 3, 4, 5, 13, 6, -1, 14};
inline constexpr std::size_t kAcceptedModes = 7;

// The codec entries on arbitrary bytes. Decoder: every result is within the
// room the contract grants, nothing is written past what a call reports,
// and cutting the input into random calls gives the same values as blocks
// of 128 bytes. Encoder (the same bytes as 16-bit samples): results within
// the room, nothing past them written. A mode, channel count or interface
// value the entry cannot honour writes nothing and returns 0.
std::string CheckCodec(NuvAdpcmEntry encoder, NuvAdpcmEntry decoder, const std::uint8_t* data,
                       std::size_t size);

// ConvertFile with the real codec pair on an arbitrary input file in
// `workDir`: at most one message, the one the input calls for; a
// successful conversion leaves an output whose header agrees with its
// length, whose payload is bounded by the input, and which converts back
// without a message.
// The codec pair is loaded from `codecDirectory`.
std::string CheckConvert(const std::uint8_t* data, std::size_t size, const std::string& workDir,
                         const std::string& codecDirectory);

// How a callback stream of the API target behaves: as a file would, with
// reads cut short at random, failing from one call on, reporting more bytes
// than asked for at one call, all of these at random, with moves that fail
// at random, or with moves that report positions they did not reach. An
// output uses the one-off events (a failed, short or lying write, a failed
// move) at one call.
enum class IoBehaviour : std::uint8_t {
  kHonest,
  kShort,
  kFailAt,
  kLongAt,
  kRandom,
  kSeekFails,
  kSeekLies,
};
inline constexpr std::uint8_t kIoBehaviours = 7;

// Layout of an API input: byte 0 the input's behaviour (bits 2 and up),
// whether it can seek (bit 0) and tell (bit 1); byte 1 the output's
// behaviour (bits 2 to 5), whether it can tell (bit 6) and whether it starts
// 5 bytes into its stream (bit 7); byte 2 the codec mode; byte 3 the call an
// event happens at; bytes 4 and 5 seed the random counts. The rest is the
// input file.
inline constexpr std::size_t kApiIoPrefixBytes = 6;
inline constexpr std::int32_t kApiModes[] = {0, 1, 2, 3, 4, 5, 13, 7};

// nuv_convert_io and nuv_probe_io over callbacks that misbehave: a failed or
// lying read (more bytes than asked for) ends as a read error and is never
// taken as bytes, a failed, short or lying write or move of the output as a
// write error, an output that cannot tell its position is refused before
// anything is read; nothing is written before where the output stood; and
// a stream that only cuts its reads short or fails its moves gives exactly
// the memory form's result and bytes.
std::string CheckApiIo(const std::uint8_t* data, std::size_t size,
                       const std::string& codecDirectory);

// Layout of an encoding input: byte 0 the mode (the seven, then four it must
// refuse), byte 1 the channels (bits 0 to 2: 1 or 2, or 0 and 3, refused)
// and NUV_PAYLOAD_ONLY (bit 3), bytes 2 and 3 the sample rate; the rest are
// 16-bit samples in host order, as many whole frames as they make.
inline constexpr std::size_t kEncodePrefixBytes = 4;

// nuv_encode_samples on arbitrary samples: ceil(values * k / 8) payload
// bytes, the bytes the same samples give as a WAV file, a decode back to
// floor(8 * bytes / k) values with the header's channels, rate and mode; a
// mode or channel count it cannot code is refused with its detail.
std::string CheckEncodeSamples(const std::uint8_t* data, std::size_t size,
                               const std::string& codecDirectory);

// Builds the seed inputs of each target into `directory`/<target>: valid WAV
// files and containers of every kind the core reads, and cut ones; for the
// API target the same files behind every kind of callback; for the
// encoding target tones in every mode and channel count.
// Returns false when a file cannot be written.
bool WriteSeedCorpus(NuvAdpcmEntry encoder, const std::string& directory);

}  // namespace nuv::fuzz

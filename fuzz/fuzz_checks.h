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

// DetectInputFormat on arbitrary bytes: the result agrees with the first
// tag, every value it reports is one the readers allow, the input stands at
// the first payload byte, and a second run gives the same answer.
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

// Builds the seed inputs of each target into `directory`/detect, /codec and
// /convert: valid WAV files and containers of every kind, and cut ones.
// Returns false when a file cannot be written.
bool WriteSeedCorpus(NuvAdpcmEntry encoder, const std::string& directory);

}  // namespace nuv::fuzz

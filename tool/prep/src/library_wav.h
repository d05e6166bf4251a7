#pragma once
// The WAV forms libsndfile reads wrong, read by the library instead: 4-bit
// PCM through the converter's own header walk and widening (libsndfile
// takes it for 8-bit: half the frames, every value wrong), and IMA ADPCM,
// Microsoft ADPCM and G.711 WAV through the library's decoders, as info,
// compare and a conversion from standard input decode them (libsndfile
// plays an IMA file's last block past its "fact" count). The reader's
// entry points (read.cpp) ask here first, so that every command that reads
// audio gets these files alike.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <streambuf>
#include <string>

#include "nuv/prep/read.h"

namespace nuv::prep {

// Why a file with no channels or no sample rate is not read, by either reader.
inline constexpr const char* kNoChannelsOrRate = "no channels or no sample rate";

// Where the bytes come from: a named file, or bytes in memory.
struct LibraryWavSource {
  const std::string* path = nullptr;
  std::span<const std::uint8_t> bytes;
};

// What the header says, when the input is one of those files (nullopt for
// every other input, which libsndfile reads).
std::optional<SourceInfo> ProbeLibraryWav(const LibraryWavSource& source);

// Reads such a file in pieces as StreamAudioFile does (frames scaled by
// 1/32768 per 16-bit step); nullopt when it is not one of them, read by
// nothing yet. A `bytes` sink gets every byte of the file once and in
// order (a named file only).
std::optional<ReadResult> StreamLibraryWav(
    const LibraryWavSource& source, const std::function<void(const SourceInfo&)>& begin,
    const std::function<void(const float*, std::size_t)>& piece, const ByteSink& bytes);

}  // namespace nuv::prep

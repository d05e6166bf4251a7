#pragma once
// Reading any input libsndfile reads (WAV of every PCM width, float,
// EXTENSIBLE and multichannel, FLAC, Ogg Vorbis and Opus, MP3, AIFF, CAF,
// ...) into float frames. The WAV forms libsndfile reads wrong (4-bit PCM)
// are read by the converter's own header walk instead, in every entry
// below, so no caller chooses a reader.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "nuv/prep/audio.h"
#include "nuv/prep/markers.h"

namespace nuv::prep {

enum class ReadStatus : std::uint8_t {
  kOk,
  kCannotOpen,      // not there, not readable, or no format libsndfile knows
  kReadFailed,      // opened, then a read failed
  kEmpty,           // no frames at all
  kTooLarge,        // more frames than this process can hold
  kCannotResample,  // the rate asked for is beyond what the resampler serves (detail: why)
};

struct ReadResult {
  ReadStatus status = ReadStatus::kOk;
  std::string detail;  // libsndfile's own words for a failure, for showing only
  SourceInfo source;
  Audio audio;
  // The WAV master's loops and cues, at the input's rate (markers.h).
  MarkerRead markers;
  // Every byte of the file went to the read's ByteSink, once and in order.
  bool sawEveryByte = false;
  bool ok() const { return status == ReadStatus::kOk; }
};

// Takes the bytes of a file as a read passes them (a content hash).
using ByteSink = std::function<void(std::span<const std::uint8_t>)>;

// The text of each status, for a person ("no audio in the file"); a
// failure to open or read is followed by the result's detail.
const char* ReadStatusText(ReadStatus status);

ReadResult ReadAudioFile(const std::string& path);
// The same from bytes in memory, through libsndfile's virtual I/O.
ReadResult ReadAudioBytes(std::span<const std::uint8_t> bytes);

// Reads in pieces, holding none of them: `begin` is told the source before
// the first piece, `piece` gets each run of interleaved frames. The
// result's audio stays empty.
// With a `bytes` sink, the same read also gives it the file's bytes, each
// once and in order (what the decoder skips, and the rest of the file after
// the audio, are read for the sink alone), so that a hash of the file costs
// no second read; the result says whether it saw them all (a file that
// libsndfile opens only by its name's extension is read as without a sink).
ReadResult StreamAudioFile(const std::string& path,
                           const std::function<void(const SourceInfo&)>& begin,
                           const std::function<void(const float*, std::size_t)>& piece,
                           const ByteSink& bytes = {});

// The same from bytes in memory (libsndfile's virtual I/O), which must
// outlive the call.
ReadResult StreamAudioBytes(std::span<const std::uint8_t> bytes,
                            const std::function<void(const SourceInfo&)>& begin,
                            const std::function<void(const float*, std::size_t)>& piece);

// What the header says, without decoding; nullopt when libsndfile does not
// read the file. `frames` is libsndfile's count (an estimate for MP3).
std::optional<SourceInfo> ProbeAudioFile(const std::string& path);

// Whether libsndfile reads files of this extension (lower case, without the
// dot): every one it names for a format it reads, and those it reads
// without naming them.
bool IsReadableExtension(const std::string& extension);

// The WAV format tags the library's own decoders read (IMA ADPCM, Microsoft
// ADPCM, A-law, mu-law): such files are decoded by the library, never by
// libsndfile, wherever they come from.
bool IsLibraryDecodedWavTag(std::uint32_t formatTag);

}  // namespace nuv::prep

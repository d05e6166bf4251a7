#pragma once
// Loop points and cue markers of a master: of a WAV file the sampler chunk
// ("smpl": its loops, unity note and pitch fraction), the cue list ("cue ")
// and the cue labels of its associated data list ("LIST" "adtl" "labl"),
// read from RIFF, RF64 and BW64 files; of an AIFF or AIFC file its markers
// ("MARK", with their names) and the sustain and release loops of its
// instrument chunk ("INST"); of a CAF file its markers ("mark", named by
// "strg"), its loop regions ("regn") and the base note of "inst". Carried
// through resampling and trimming, and written again as chunks after a
// WAV output's data (docs/formats.md).

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace nuv::prep {

// A sampler loop. `end` is the loop's last frame, inclusive, as smpl
// states it.
struct Loop {
  std::uint32_t cueId = 0;  // the smpl field dwIdentifier
  std::uint32_t type = 0;   // 0 forward, 1 alternating, 2 backward (others kept as they are)
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  std::uint32_t fraction = 0;   // dwFraction, kept as it is
  std::uint32_t playCount = 0;  // 0: endless
  bool operator==(const Loop&) const = default;
};

struct Cue {
  std::uint32_t id = 0;
  std::uint64_t position = 0;  // frame in the data chunk (dwSampleOffset)
  std::string label;           // its "labl", if any
  bool operator==(const Cue&) const = default;
};

struct Markers {
  bool sampler = false;  // a smpl chunk was read (it may hold no loop)
  std::uint32_t unityNote = 60;
  std::uint32_t pitchFraction = 0;
  std::vector<Loop> loops;
  std::vector<Cue> cues;
  bool empty() const { return !sampler && cues.empty(); }
  bool operator==(const Markers&) const = default;
};

// A chunk that was ignored, and why.
struct MarkerFault {
  enum class Kind : std::uint8_t {
    kSmplShort,   // smpl (INST, inst) shorter than its fixed bytes
    kSmplCount,   // smpl states more loops (regn more regions) than its bytes hold
    kCueShort,    // cue (MARK, mark) shorter than its count
    kCueCount,    // cue (MARK, mark) states more points than its bytes hold
    kLoopOrder,   // a loop ends before it starts: that loop is dropped
    kChunkLarge,  // a marker chunk past kMaxMarkerChunkBytes
    kChunkCut,    // a marker chunk that the end of the file cuts
    kLoopMarker,  // an AIFF loop names a marker the file does not hold: dropped
    kPosition,    // a CAF marker's position is no 32-bit frame (negative, NaN, huge): dropped
  };
  Kind kind;
  // The count (kSmplShort: the fixed bytes; kLoopOrder, kLoopMarker,
  // kPosition: the loop's or marker's number from 1; kChunkCut: the bytes
  // the chunk states).
  std::uint64_t stated = 0;
  std::uint64_t bytes = 0;  // the chunk's body bytes (kChunkCut: those the file holds)
  std::string chunk;        // its id as the file names it, spaces dropped ("smpl", "MARK")
  bool operator==(const MarkerFault&) const = default;
};

// No marker chunk this large is taken (a million loops); larger ones are
// ignored with kChunkLarge rather than read.
inline constexpr std::uint64_t kMaxMarkerChunkBytes = 1u << 24;

struct MarkerRead {
  Markers markers;
  std::vector<MarkerFault> faults;
  // For a coded WAV: the frames of one block (IMA ADPCM tag 0x11, MS ADPCM
  // tag 2, from the fmt extension's samples per block); 0 for others.
  std::uint32_t blockFrames = 0;
};

// The first smpl, cue and LIST/adtl chunks of a little-endian RIFF, RF64 or
// BW64 WAVE file, the first MARK and INST chunks of an AIFF or AIFC file,
// or the first mark, regn, strg and inst chunks of a CAF file; an empty
// read for any other file. A malformed chunk is ignored and named in
// `faults`; nothing in a file makes it fail.
MarkerRead ReadMarkers(const std::string& path);
MarkerRead ReadMarkers(std::span<const std::uint8_t> bytes);

// Positions at `fromRate` taken to `toRate` (round(N * to / from); a
// loop's end as the frame before round((end + 1) * to / from), so that the
// loop keeps its length), then `trimmed` frames earlier, within [0, frames).
// A loop wholly in what the trim cut is dropped; a loop partly in it, and a
// cue in it, are clamped to the audio kept. `moved` counts the markers
// dropped or clamped.
Markers MapMarkers(const Markers& markers, std::uint32_t fromRate, std::uint32_t toRate,
                   std::uint64_t trimmed, std::uint64_t frames, std::uint64_t* moved = nullptr);

// A loop start placed on a block boundary.
struct LoopAlignment {
  std::size_t loop = 0;  // its index in Markers::loops
  std::uint64_t from = 0, to = 0;
};

// Moves every loop start back to the block start at or before it, and its
// end back by as much, so the loop keeps its length; returns the loops
// that moved.
std::vector<LoopAlignment> AlignLoopStarts(Markers& markers, std::uint32_t blockFrames);

// The smpl, cue and LIST/adtl chunks for `markers` at `rate` (each padded
// to an even size), in that order; empty for no markers.
std::vector<std::uint8_t> MarkerChunks(const Markers& markers, std::uint32_t rate);

// Appends MarkerChunks to a whole RIFF WAVE file and patches its RIFF size;
// false (the file left as it was) when the size would pass 32 bits or the
// bytes are no RIFF file.
bool AppendMarkerChunks(std::vector<std::uint8_t>& wav, const Markers& markers, std::uint32_t rate);

}  // namespace nuv::prep

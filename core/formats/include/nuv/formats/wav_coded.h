#pragma once
// WAV files of the standard coded formats (and 16-bit PCM) from and to
// memory: the header a writer puts before coded blocks, and a reader that
// finds the "fmt ", "fact" and "data" chunks of any such file. The codes
// themselves are the codecs' business (core/codecs).

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "nuv/formats/format_error.h"

namespace nuv {

inline constexpr std::uint16_t kWavTagPcm = 0x0001;
inline constexpr std::uint16_t kWavTagMsAdpcm = 0x0002;
inline constexpr std::uint16_t kWavTagAlaw = 0x0006;
inline constexpr std::uint16_t kWavTagUlaw = 0x0007;
inline constexpr std::uint16_t kWavTagImaAdpcm = 0x0011;

struct WavCodedFormat {
  std::uint16_t formatTag = kWavTagPcm;
  std::uint16_t channels = 1;
  std::uint32_t sampleRate = 8000;
  std::uint16_t blockAlign = 2;
  std::uint16_t bitsPerSample = 16;
  std::uint16_t samplesPerBlock = 0;  // IMA and MS ADPCM: the fmt extension's value
};

// An MS ADPCM coefficient pair, in 1/256.
using WavMsCoefficients = std::array<std::int16_t, 2>;

// The header of a file whose "data" chunk holds `dataBytes` bytes: "fmt "
// of 16 bytes for PCM, 18 (cbSize 0) for G.711, 20 (cbSize 2 and the
// samples per block) for IMA ADPCM, 50 for MS ADPCM (cbSize 32, the samples
// per block and the `msCoefficients`), then for every coded format a "fact"
// chunk with `frames`, then the "data" chunk header. The byte rate is the
// rate's bytes of whole blocks (sampleRate · blockAlign / samplesPerBlock,
// rounded down, for IMA). The RIFF size counts the pad byte an odd data
// chunk needs; the caller appends it.
std::vector<std::uint8_t> WavCodedHeader(const WavCodedFormat& format, std::uint32_t dataBytes,
                                         std::uint32_t frames,
                                         const std::vector<WavMsCoefficients>& msCoefficients = {});

// The header a writer that cannot seek puts first: WavCodedHeader's
// layout, byte for byte as long, with the RIFF size, the data size and
// the "fact" frame count all 0xFFFFFFFF (not known; a reader takes the
// data to the end of the stream). The final header, written over it where
// the output can seek, is WavCodedHeader's.
inline constexpr std::uint32_t kWavSizeUnknown = 0xFFFFFFFF;
std::vector<std::uint8_t> WavCodedStreamHeader(
    const WavCodedFormat& format, const std::vector<WavMsCoefficients>& msCoefficients = {});

struct WavCodedFile {
  WavCodedFormat format;
  bool hasFact = false;
  std::uint32_t factFrames = 0;
  std::size_t dataOffset = 0;
  std::size_t dataBytes = 0;  // what the file holds of what the chunk states
  std::uint32_t dataDeclared = 0;
  // MS ADPCM: the fmt extension's coefficient table, when it holds one
  // whole (at most 256 pairs); empty otherwise.
  std::vector<WavMsCoefficients> msCoefficients;
};

// Walks the chunks of a whole file in memory up to "data": "fmt " (the
// first 16 bytes and, when present, cbSize, the samples per block and MS
// ADPCM's coefficient table),
// "fact". Accepts only the RIFF/WAVE frame and a "fmt " chunk before
// "data"; judging the format is the caller's.
FormatError ReadWavCoded(const std::uint8_t* bytes, std::size_t size, WavCodedFile& file);

// ReadWavCoded's walk over bytes that come in any amounts: the same
// chunks read, the same refusals. It keeps only what it reads of "fmt "
// (at most the fields and a coefficient table of 256 pairs) and "fact";
// other chunks are counted past, however long.
class WavCodedReader {
 public:
  // Takes header bytes up to the end of the "data" chunk's header;
  // `*used` tells how many of `size` it took (the rest are data). A
  // refusal that more bytes could not undo comes back at once; then and
  // once done, it takes nothing more.
  FormatError Push(const std::uint8_t* bytes, std::size_t size, std::size_t* used);
  // The input ended: the refusal of a header cut short, or kNone when done.
  FormatError Finish() const;
  bool Done() const { return stage_ == Stage::kDone; }
  // The file's fields; dataOffset is the header's length, dataBytes 0.
  const WavCodedFile& File() const { return file_; }

 private:
  enum class Stage { kRiff, kChunk, kBody, kSkip, kDone, kRefused };
  FormatError Refuse(FormatError reason);
  void ChunkHeader();
  void Body();

  Stage stage_ = Stage::kRiff;
  FormatError refused_ = FormatError::kNone;
  std::vector<std::uint8_t> held_;
  std::size_t want_ = 12;       // bytes to hold before the stage's next step
  std::uint64_t skip_ = 0;      // bytes of the chunk to pass over
  std::uint32_t chunkTag_ = 0;  // 0: other, 1: "fmt ", 2: "fact"
  bool haveFmt_ = false;
  std::uint64_t offset_ = 0;
  WavCodedFile file_;
};

}  // namespace nuv

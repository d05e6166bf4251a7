/*
 * Builds the headers of coded WAV files and parses them back, either from a whole file in memory
 * or from pieces of any size. Both public header builders share one routine and differ only in the
 * sizes they pass. Parsing is a state machine: Push gathers the bytes the current stage wants,
 * then hands a chunk header or a kept chunk body to its handler, which sets the next stage. It
 * stops for good at the data chunk's header or at a refusal. ReadWavCoded runs that same machine
 * once over the whole buffer, so both ways accept the same headers.
 */
#include "nuv/formats/wav_coded.h"

#include <algorithm>
#include <utility>

#include "nuv/formats/byte_order.h"

namespace nuv {
namespace {

// Appends little-endian fields at the end of a header being built.
class HeaderWriter {
 public:
  // The size must be the exact total of the fields to follow: the writes index the buffer without
  // a bound check, and bytes not written would remain as zeros.
  explicit HeaderWriter(std::size_t size) : bytes_(size) {}
  void Tag(const char (&tag)[5]) {
    for (int i = 0; i < 4; ++i) bytes_[at_++] = static_cast<std::uint8_t>(tag[i]);
  }
  void U16(std::uint16_t v) {
    StoreLE16(&bytes_[at_], v);
    at_ += 2;
  }
  void U32(std::uint32_t v) {
    StoreLE32(&bytes_[at_], v);
    at_ += 4;
  }
  std::vector<std::uint8_t> Take() { return std::move(bytes_); }

 private:
  std::vector<std::uint8_t> bytes_;
  std::size_t at_ = 0;
};

bool Tag(const std::uint8_t* p, const char (&tag)[5]) {
  return std::equal(tag, tag + 4, p,
                    [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; });
}

}  // namespace

namespace {

// The header with its three sizes given; `riffBytes` 0 means the RIFF size
// that `dataBytes` gives.
std::vector<std::uint8_t> Header(const WavCodedFormat& format, std::uint32_t riffBytes,
                                 std::uint32_t dataBytes, std::uint32_t frames,
                                 const std::vector<WavMsCoefficients>& msCoefficients) {
  const bool pcm = format.formatTag == kWavTagPcm;
  const bool ima = format.formatTag == kWavTagImaAdpcm;
  const bool ms = format.formatTag == kWavTagMsAdpcm;
  // Samples per block and pair count take 2 bytes each, and every pair takes 4: seven pairs give 4
  // + 28 = 32, and so a 50-byte chunk body.
  const auto msTable = static_cast<std::uint32_t>(4 + 4 * msCoefficients.size());
  const std::uint32_t extension = ima ? 2 : (ms ? msTable : 0);
  const std::uint32_t fmtBytes = pcm ? 16 : 18 + extension;
  const std::uint32_t factBytes = pcm ? 0 : 12;
  std::uint32_t byteRate = format.sampleRate * format.blockAlign;
  // Multiplied in 64 bits because the product can pass 32 before the division. With 8000 Hz,
  // 256-byte blocks and 505 samples per block, 2048000 / 505 gives 4055. A samplesPerBlock of 0
  // keeps the plain product and avoids dividing by zero.
  if ((ima || ms) && format.samplesPerBlock)
    byteRate = static_cast<std::uint32_t>(std::uint64_t{format.sampleRate} * format.blockAlign /
                                          format.samplesPerBlock);
  HeaderWriter out(12 + 8 + fmtBytes + factBytes + 8);
  out.Tag("RIFF");
  // Counts everything after the RIFF tag and this field. PCM with 101 data bytes gives 4 + 8 + 16
  // + 8 + 101 + 1 = 138, which is the padded file of 146 bytes less 8.
  out.U32(riffBytes ? riffBytes : 4 + 8 + fmtBytes + factBytes + 8 + dataBytes + (dataBytes & 1));
  out.Tag("WAVE");
  out.Tag("fmt ");
  out.U32(fmtBytes);
  out.U16(format.formatTag);
  out.U16(format.channels);
  out.U32(format.sampleRate);
  out.U32(byteRate);
  out.U16(format.blockAlign);
  out.U16(format.bitsPerSample);
  if (!pcm) out.U16(static_cast<std::uint16_t>(extension));
  if (ima || ms) out.U16(format.samplesPerBlock);
  if (ms) {
    out.U16(static_cast<std::uint16_t>(msCoefficients.size()));
    for (const WavMsCoefficients& c : msCoefficients) {
      out.U16(static_cast<std::uint16_t>(c[0]));
      out.U16(static_cast<std::uint16_t>(c[1]));
    }
  }
  if (!pcm) {
    out.Tag("fact");
    out.U32(4);
    out.U32(frames);
  }
  out.Tag("data");
  out.U32(dataBytes);
  return out.Take();
}

}  // namespace

std::vector<std::uint8_t> WavCodedHeader(const WavCodedFormat& format, std::uint32_t dataBytes,
                                         std::uint32_t frames,
                                         const std::vector<WavMsCoefficients>& msCoefficients) {
  return Header(format, 0, dataBytes, frames, msCoefficients);
}

std::vector<std::uint8_t> WavCodedStreamHeader(
    const WavCodedFormat& format, const std::vector<WavMsCoefficients>& msCoefficients) {
  // No size changes the layout, so this header is as long as the final one for the same format and
  // coefficients.
  return Header(format, kWavSizeUnknown, kWavSizeUnknown, kWavSizeUnknown, msCoefficients);
}

namespace {

// The most of a "fmt " chunk that is read: its fields, cbSize, the samples
// per block, and a coefficient table of 256 pairs.
constexpr std::size_t kFmtKept = 22 + 4 * 256;

// Needs at least 16 bytes at f, which ChunkHeader ensures. Later fields are read only if both the
// bytes present and cbSize cover them; otherwise they become 0 or empty.
void ParseFmt(const std::uint8_t* f, std::size_t present, WavCodedFile& file) {
  file.format.formatTag = LoadLE16(f);
  file.format.channels = LoadLE16(f + 2);
  file.format.sampleRate = LoadLE32(f + 4);
  file.format.blockAlign = LoadLE16(f + 12);
  file.format.bitsPerSample = LoadLE16(f + 14);
  const std::uint32_t cbSize = present >= 18 ? LoadLE16(f + 16) : 0;
  file.format.samplesPerBlock = present >= 20 && cbSize >= 2 ? LoadLE16(f + 18) : 0;
  // A later "fmt " chunk replaces an earlier one, so its table must not be added to the old one.
  file.msCoefficients.clear();
  if (file.format.formatTag == kWavTagMsAdpcm && present >= 22 && cbSize >= 4) {
    const std::uint32_t count = LoadLE16(f + 20);
    // All or nothing: seven pairs need a cbSize of at least 32 and 50 bytes present, or the table
    // stays empty.
    if (count <= 256 && cbSize >= 4 + 4 * count && present >= 22 + 4 * std::size_t{count}) {
      for (std::uint32_t i = 0; i < count; ++i) {
        file.msCoefficients.push_back({static_cast<std::int16_t>(LoadLE16(f + 22 + 4 * i)),
                                       static_cast<std::int16_t>(LoadLE16(f + 24 + 4 * i))});
      }
    }
  }
}

}  // namespace

// Final: Push then takes no bytes and repeats the reason, as does Finish.
FormatError WavCodedReader::Refuse(FormatError reason) {
  stage_ = Stage::kRefused;
  refused_ = reason;
  held_.clear();
  return reason;
}

FormatError WavCodedReader::Push(const std::uint8_t* bytes, std::size_t size, std::size_t* used) {
  *used = 0;
  while (*used < size && (stage_ != Stage::kDone && stage_ != Stage::kRefused)) {
    const std::size_t left = size - *used;
    // Skipped bytes are only counted, never stored, so a long chunk costs no memory.
    if (stage_ == Stage::kSkip) {
      const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(skip_, left));
      skip_ -= n;
      *used += n;
      offset_ += n;
      if (skip_ == 0) {
        stage_ = Stage::kChunk;
        want_ = 8;
      }
      continue;
    }
    // held_ never grows past want_, so the subtraction cannot wrap, and bytes after the current
    // step stay with the caller.
    const std::size_t n = std::min(want_ - held_.size(), left);
    held_.insert(held_.end(), bytes + *used, bytes + *used + n);
    *used += n;
    offset_ += n;
    // Checked from the fourth byte on, so a foreign file is refused without waiting for all 12.
    if (stage_ == Stage::kRiff && held_.size() >= 4 && !Tag(held_.data(), "RIFF"))
      return Refuse(FormatError::kUnknownTag);
    if (held_.size() < want_) continue;
    if (stage_ == Stage::kRiff) {
      if (!Tag(held_.data() + 8, "WAVE")) return Refuse(FormatError::kNotWave);
      held_.clear();
      stage_ = Stage::kChunk;
      want_ = 8;
    } else if (stage_ == Stage::kChunk) {
      ChunkHeader();
    } else {
      Body();
    }
  }
  return refused_;
}

void WavCodedReader::ChunkHeader() {
  const std::uint32_t chunkSize = LoadLE32(held_.data() + 4);
  const bool data = Tag(held_.data(), "data");
  const bool fmt = Tag(held_.data(), "fmt ");
  const bool fact = Tag(held_.data(), "fact");
  held_.clear();
  if (data) {
    if (!haveFmt_) {
      Refuse(FormatError::kDataBeforeFmt);
      return;
    }
    // offset_ already includes this chunk's 8 header bytes, so it points at the first data byte:
    // 44 after a 16-byte "fmt " chunk alone.
    file_.dataOffset = static_cast<std::size_t>(offset_);
    file_.dataBytes = 0;
    file_.dataDeclared = chunkSize;
    stage_ = Stage::kDone;
    return;
  }
  // Chunks are padded to an even size.
  const std::uint64_t whole = std::uint64_t{chunkSize} + (chunkSize & 1);
  chunkTag_ = 0;
  std::size_t keep = 0;
  if (fmt) {
    if (chunkSize < 16) {
      Refuse(FormatError::kFmtTruncated);
      return;
    }
    chunkTag_ = 1;
    keep = std::min<std::size_t>(chunkSize, kFmtKept);
  } else if (fact && chunkSize >= 4) {
    chunkTag_ = 2;
    keep = 4;
  }
  // Covers the unread tail and the pad byte. A 17-byte "fmt " chunk is padded to 18 and keeps 17,
  // leaving 1; one of 2000 bytes keeps 1046, leaving 954.
  skip_ = whole - keep;
  if (keep > 0) {
    stage_ = Stage::kBody;
    want_ = keep;
  } else if (skip_ > 0) {
    stage_ = Stage::kSkip;
  } else {
    // An empty or unneeded chunk without a body leaves the stage at kChunk, ready for the next
    // header.
    want_ = 8;
  }
}

void WavCodedReader::Body() {
  if (chunkTag_ == 1) {
    ParseFmt(held_.data(), held_.size(), file_);
    haveFmt_ = true;
  } else {
    file_.hasFact = true;
    file_.factFrames = LoadLE32(held_.data());
  }
  held_.clear();
  if (skip_ > 0) {
    stage_ = Stage::kSkip;
  } else {
    stage_ = Stage::kChunk;
    want_ = 8;
  }
}

FormatError WavCodedReader::Finish() const {
  switch (stage_) {
    case Stage::kDone: return FormatError::kNone;
    case Stage::kRefused: return refused_;
    case Stage::kRiff:
      return held_.size() < 4 ? FormatError::kShortTag : FormatError::kRiffTruncated;
    case Stage::kBody:
      // Only a cut within the 16 basic bytes counts as a truncated format; a cut in the extension
      // or in "fact" means that no data chunk was reached.
      return chunkTag_ == 1 && held_.size() < 16 ? FormatError::kFmtTruncated
                                                 : FormatError::kNoDataChunk;
    default: return FormatError::kNoDataChunk;
  }
}

FormatError ReadWavCoded(const std::uint8_t* bytes, std::size_t size, WavCodedFile& file) {
  WavCodedReader reader;
  std::size_t used = 0;
  const FormatError pushed = reader.Push(bytes, size, &used);
  // Copied before the checks, so the fields parsed up to a refusal are still handed back.
  file = reader.File();
  if (pushed != FormatError::kNone) return pushed;
  if (!reader.Done()) return reader.Finish();
  // A chunk stating 1000 bytes with 600 left gives 600, and a size of kWavSizeUnknown likewise
  // ends with the buffer.
  file.dataBytes = std::min<std::size_t>(file.dataDeclared, size - used);
  return FormatError::kNone;
}

}  // namespace nuv

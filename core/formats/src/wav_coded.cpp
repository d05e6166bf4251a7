#include "nuv/formats/wav_coded.h"

#include <algorithm>
#include <utility>

#include "nuv/formats/byte_order.h"

namespace nuv {
namespace {

// Appends little-endian fields at the end of a header being built.
class HeaderWriter {
 public:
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

std::vector<std::uint8_t> WavCodedHeader(const WavCodedFormat& format, std::uint32_t dataBytes,
                                         std::uint32_t frames,
                                         const std::vector<WavMsCoefficients>& msCoefficients) {
  const bool pcm = format.formatTag == kWavTagPcm;
  const bool ima = format.formatTag == kWavTagImaAdpcm;
  const bool ms = format.formatTag == kWavTagMsAdpcm;
  const auto msTable = static_cast<std::uint32_t>(4 + 4 * msCoefficients.size());
  const std::uint32_t extension = ima ? 2 : (ms ? msTable : 0);
  const std::uint32_t fmtBytes = pcm ? 16 : 18 + extension;
  const std::uint32_t factBytes = pcm ? 0 : 12;
  std::uint32_t byteRate = format.sampleRate * format.blockAlign;
  if ((ima || ms) && format.samplesPerBlock)
    byteRate = static_cast<std::uint32_t>(std::uint64_t{format.sampleRate} * format.blockAlign /
                                          format.samplesPerBlock);
  HeaderWriter out(12 + 8 + fmtBytes + factBytes + 8);
  out.Tag("RIFF");
  out.U32(4 + 8 + fmtBytes + factBytes + 8 + dataBytes + (dataBytes & 1));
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

FormatError ReadWavCoded(const std::uint8_t* bytes, std::size_t size, WavCodedFile& file) {
  if (size < 4) return FormatError::kShortTag;
  if (!Tag(bytes, "RIFF")) return FormatError::kUnknownTag;
  if (size < 12) return FormatError::kRiffTruncated;
  if (!Tag(bytes + 8, "WAVE")) return FormatError::kNotWave;
  bool haveFmt = false;
  for (std::size_t at = 12;;) {
    if (size - at < 8) return FormatError::kNoDataChunk;
    const std::uint8_t* chunk = bytes + at;
    const std::uint32_t chunkSize = LoadLE32(chunk + 4);
    const std::size_t body = at + 8;
    const std::size_t present = std::min<std::size_t>(chunkSize, size - body);
    if (Tag(chunk, "data")) {
      if (!haveFmt) return FormatError::kDataBeforeFmt;
      file.dataOffset = body;
      file.dataBytes = present;
      file.dataDeclared = chunkSize;
      return FormatError::kNone;
    }
    if (Tag(chunk, "fmt ")) {
      if (present < 16) return FormatError::kFmtTruncated;
      const std::uint8_t* f = bytes + body;
      file.format.formatTag = LoadLE16(f);
      file.format.channels = LoadLE16(f + 2);
      file.format.sampleRate = LoadLE32(f + 4);
      file.format.blockAlign = LoadLE16(f + 12);
      file.format.bitsPerSample = LoadLE16(f + 14);
      const std::uint32_t cbSize = present >= 18 ? LoadLE16(f + 16) : 0;
      file.format.samplesPerBlock = present >= 20 && cbSize >= 2 ? LoadLE16(f + 18) : 0;
      file.msCoefficients.clear();
      if (file.format.formatTag == kWavTagMsAdpcm && present >= 22 && cbSize >= 4) {
        const std::uint32_t count = LoadLE16(f + 20);
        if (count <= 256 && cbSize >= 4 + 4 * count && present >= 22 + 4 * std::size_t{count}) {
          for (std::uint32_t i = 0; i < count; ++i) {
            file.msCoefficients.push_back({static_cast<std::int16_t>(LoadLE16(f + 22 + 4 * i)),
                                           static_cast<std::int16_t>(LoadLE16(f + 24 + 4 * i))});
          }
        }
      }
      haveFmt = true;
    } else if (Tag(chunk, "fact") && present >= 4) {
      file.hasFact = true;
      file.factFrames = LoadLE32(bytes + body);
    }
    // Chunks are padded to an even size.
    const std::uint64_t next = std::uint64_t{body} + chunkSize + (chunkSize & 1);
    if (next >= size) return FormatError::kNoDataChunk;
    at = static_cast<std::size_t>(next);
  }
}

}  // namespace nuv
